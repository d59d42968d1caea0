// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "keypage.h"

namespace KeyPage {

QByteArray html(const QString &keyName, const QString &photoPath, const QString &previewPath)
{
    // One screen on a phone: the photo, its name, and the button the visitor taps.
    static const QString page = QStringLiteral(R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>%1</title>
<style>
body { margin: 0; padding: 16px; font: 18px sans-serif; text-align: center; color: #202124; background: #fff; }
img { display: block; margin: 0 auto; max-width: 100%; max-height: 50vh; border-radius: 8px; }
p { word-break: break-all; }
a { display: block; margin: 24px auto; padding: 16px; max-width: 320px; border-radius: 8px; background: #1a73e8;
    color: #fff; font-size: 22px; font-weight: bold; text-decoration: none; }
</style>
</head>
<body>
<img src="%3" alt="">
<p>%1</p>
<a href="%2" download="%1">Save the key</a>
<p>Keep the saved photo: it is your key.</p>
</body>
</html>
)");
    return page.arg(keyName.toHtmlEscaped(), photoPath.toHtmlEscaped(), previewPath.toHtmlEscaped()).toUtf8();
}

} // namespace KeyPage
