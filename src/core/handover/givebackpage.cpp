// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "givebackpage.h"

namespace GiveBackPage {

// Fills the page template, which is built only once; each call substitutes just the script path
// and the file limit. The path is HTML-escaped because it lands inside the src attribute, where a
// quote would end it. The limit goes into data-max-files, and the script reads it back through
// dataset.maxFiles; for example, 5 gives data-max-files="5" and a refusal text of "at most 5".
QByteArray html(const QString &scriptPath, int maxFiles)
{
    // One screen on a phone: what to do, the picker, the button the visitor taps, and what came of it.
    static const QString page = QStringLiteral(R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Give keys back</title>
<style>
body { margin: 0; padding: 16px; font: 18px sans-serif; text-align: center; color: #202124; background: #fff; }
input { display: block; margin: 24px auto; max-width: 100%; font-size: 18px; }
button { display: block; margin: 24px auto; padding: 16px; width: 100%; max-width: 320px; border: 0;
    border-radius: 8px; background: #1a73e8; color: #fff; font-size: 22px; font-weight: bold; }
button:disabled { background: #9aa0a6; }
ul { padding: 0; list-style: none; word-break: break-all; }
#result { font-size: 22px; font-weight: bold; }
</style>
<script src="%1" defer></script>
</head>
<body data-max-files="%2">
<h1>Give keys back</h1>
<p>Choose the key photos this stand gave you (or a key list), then tap Give back.</p>
<input id="files" type="file" multiple accept="image/jpeg,.jpg,.list,.txt,text/plain">
<button id="giveBack" type="button">Give back</button>
<ul id="answers"></ul>
<p id="result" role="status"></p>
</body>
</html>
)");
    // The two arg() calls fill %1 and then %2. The "100%" in the style is not a placeholder,
    // because no digit follows the percent sign.
    return page.arg(scriptPath.toHtmlEscaped()).arg(maxFiles).toUtf8();
}

// The script is served as its own resource, not inlined, because the page's policy allows only
// scripts that come from the device itself. It sends the files one after another with await, so
// the device reads only one body at a time. When an answer has no text, its status is looked up in
// the refusal table, and a status that is not there is shown as a number. At most maxFiles of the
// chosen files are sent; the rest are only mentioned.
QByteArray script()
{
    // Sends one file at a time, so that the device reads one body at a time; each answer's text is shown as it is.
    static const QString script = QStringLiteral(R"('use strict';
(function () {
  const picker = document.getElementById('files');
  const button = document.getElementById('giveBack');
  const answers = document.getElementById('answers');
  const result = document.getElementById('result');
  const maxFiles = Number(document.body.dataset.maxFiles);
  // What the device's refusals, which come without a text, mean.
  const refusals = {
    400: 'not a file name the stand can take',
    403: 'no more files on this page (at most ' + maxFiles + ')',
    404: 'this page is no longer open: ask at the stand',
    413: 'too large for a key photo or a key list',
    415: 'neither a photo (.jpg) nor a key list (a name containing .list)',
  };

  function tell(text) {
    const line = document.createElement('li');
    line.textContent = text;
    answers.appendChild(line);
  }

  async function send(file) {
    try {
      const response = await fetch(location.pathname + '/' + encodeURIComponent(file.name),
                                   {method: 'PUT', body: file});
      const text = (await response.text()).trim();
      tell(text || file.name + ': ' + (refusals[response.status] || 'not taken (' + response.status + ')'));
      const keys = response.headers.get('%1');
      return keys === null ? null : Number(keys);
    } catch (error) {
      tell(file.name + ': the stand cannot be reached');
      return null;
    }
  }

  button.addEventListener('click', async function () {
    const files = Array.from(picker.files);
    answers.textContent = '';
    if (files.length === 0) {
      result.textContent = 'Choose the key photos first.';
      return;
    }
    button.disabled = true;
    result.textContent = 'Giving back\u2026';
    let keys = null;
    for (const file of files.slice(0, maxFiles)) {
      const told = await send(file);
      if (told !== null)
        keys = told;
    }
    if (files.length > maxFiles)
      tell('Only ' + maxFiles + ' files are taken at a time; the others were not sent.');
    if (!keys)
      result.textContent = 'No key taken back.';
    else
      result.textContent = keys === 1 ? '1 key taken back.' : keys + ' keys taken back.';
    button.disabled = false;
  });
})();
)");
    // Puts the header name into the script's headers.get call. The header gives the running total
    // for the page, so the last count received is the one shown. For example, answers of 1 and
    // then 3 show "3 keys taken back", while no header or a count of 0 shows "No key taken back."
    return script.arg(QLatin1String(keysHeader)).toUtf8();
}

} // namespace GiveBackPage
