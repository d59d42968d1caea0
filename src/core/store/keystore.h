// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The key store is two folders and a handful of naming rules; the folders are the program's only state.
namespace KeyStore {

QString documentFolder();
QString sentKeysFolder();
// Makes the sent-keys folder when it is missing, but never the document folder it lies in. Empty when the folder is
// there, else why it could not be made, as the system answered.
QString makeSentKeysFolder();

// A photo's name contains photoPattern(), a key list's name keyListPattern(), case-sensitively and anywhere.
QString photoPattern();
QString keyListPattern();

// "zrk_<number>.key.jpg"
QString keyName(long number);
// The photo's own folder followed by its key name.
QString keyPath(const QString &photoPath, long number);
// The key name that a file name stands for: "zrk_<N>.key.jpg" itself, or that key photo as a phone or a file manager
// renames a received or copied file, with Android's time "_<hhmmss>" or a copy's number " (<n>)" or "(<n>)" inserted
// before an ending of its own: "zrk_<N>.key_031512.jpg", "zrk_<N>.key (1).jpg". Empty for every other name; letter
// case counts.
QString keyNameOf(const QString &fileName);
// Where an issued key photo lives.
QString sentPath(const QString &keyName);
// Where a withdrawn key photo goes: the document folder itself, whatever folder it came from.
QString returnPath(const QString &keyPhotoPath);

// Everything after the last "/".
QString fileNameOf(const QString &path);

// Points the store at another document folder. Only tests call this, before a window is built.
void setDocumentFolderForTesting(const QString &folder);

} // namespace KeyStore
