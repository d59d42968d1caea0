#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The ZRK Server developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Opens a page in Debian's headless chromium as a visitor's phone would and does what the visitor does there,
driving the browser over its DevTools protocol on a pipe (no port, no extra package).

Usage: phone-browser.py download URL PROFILE-FOLDER DOWNLOAD-FOLDER
       taps the page's first link and waits for the download that the link starts; prints one JSON object: the page's
       title and link text, the download's suggested file name and its final state.
Usage: phone-browser.py give-back URL PROFILE-FOLDER FILE...
       chooses the files in the page's file picker, taps its button and waits for the page to tell the outcome; prints
       one JSON object: the page's title, the picker's accepted types, the button's text, the line told for each file
       and the outcome.
Exits non-zero, saying why on standard error, when the browser fails or takes longer than a minute."""

import json
import os
import signal
import subprocess
import sys
import time

action, url, profile = sys.argv[1:4]

# The browser reads commands from descriptor 3 and writes answers to descriptor 4, each a JSON text ending in NUL.
commands_read, commands_write = os.pipe()
answers_read, answers_write = os.pipe()


def browser_descriptors():
    os.dup2(commands_read, 3)
    os.dup2(answers_write, 4)


# Root needs --no-sandbox; the rest keeps a fresh profile from reaching out or setting itself up.
browser = subprocess.Popen(
    ['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
     '--disable-component-update', '--disable-sync', '--remote-debugging-pipe', '--user-data-dir=' + profile],
    pass_fds=(3, 4), preexec_fn=browser_descriptors, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
    stderr=subprocess.DEVNULL)
os.close(commands_read)
os.close(answers_write)


def give_up(signal_number, _frame):
    browser.kill()
    sys.exit('chromium took longer than a minute' if signal_number == signal.SIGALRM else 'stopped')


signal.signal(signal.SIGALRM, give_up)
signal.signal(signal.SIGTERM, give_up)
signal.alarm(60)
commands = os.fdopen(commands_write, 'wb')
unread = b''
waiting = []
last_id = 0


def send(method, params=None, session=None):
    global last_id
    last_id += 1
    message = {'id': last_id, 'method': method, 'params': params or {}}
    if session:
        message['sessionId'] = session
    commands.write(json.dumps(message).encode() + b'\0')
    commands.flush()
    return last_id


def receive():
    global unread
    while b'\0' not in unread:
        data = os.read(answers_read, 65536)
        if not data:
            sys.exit('chromium closed its DevTools pipe')
        unread += data
    message, unread = unread.split(b'\0', 1)
    return json.loads(message)


def wait_for(matches):
    """The first message that matches, including those that arrived while waiting for another."""
    for message in waiting:
        if matches(message):
            waiting.remove(message)
            return message
    while True:
        message = receive()
        if 'error' in message:
            sys.exit('chromium answered: ' + json.dumps(message))
        if matches(message):
            return message
        waiting.append(message)


def call(method, params=None, session=None):
    sent = send(method, params, session)
    return wait_for(lambda message: message.get('id') == sent).get('result', {})


def event(name):
    return wait_for(lambda message: message.get('method') == name)['params']


def evaluate(expression, session):
    return call('Runtime.evaluate', {'expression': expression, 'returnByValue': True}, session)['result'].get('value')


def text_of(selector, session):
    return evaluate("(document.querySelector('%s') || {}).textContent || ''" % selector, session)


def download(session):
    downloads = sys.argv[4]
    call('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': downloads, 'eventsEnabled': True})
    open_page(session)
    link = text_of('a', session)
    evaluate("document.querySelector('a').click()", session)
    started = event('Browser.downloadWillBegin')
    while True:
        progress = event('Browser.downloadProgress')
        if progress['state'] != 'inProgress':
            break
    return {'link': link, 'suggestedFilename': started['suggestedFilename'], 'state': progress['state']}


def give_back(session):
    files = [os.path.abspath(path) for path in sys.argv[4:]]
    open_page(session)
    call('DOM.enable', session=session)
    document = call('DOM.getDocument', session=session)['root']['nodeId']
    picker = call('DOM.querySelector', {'nodeId': document, 'selector': 'input[type=file]'}, session)['nodeId']
    call('DOM.setFileInputFiles', {'nodeId': picker, 'files': files}, session)
    button = text_of('button', session)
    evaluate("document.querySelector('button').click()", session)
    # The page tells the outcome once the button can be tapped again.
    while evaluate("document.querySelector('button').disabled", session) or not text_of('#result', session):
        time.sleep(0.1)
    return {'accept': evaluate("document.querySelector('input[type=file]').accept", session), 'button': button,
            'answers': evaluate("Array.from(document.querySelectorAll('li'), line => line.textContent)", session),
            'result': text_of('#result', session)}


def open_page(session):
    call('Page.enable', session=session)
    call('Page.navigate', {'url': url}, session)
    event('Page.loadEventFired')


target = call('Target.createTarget', {'url': 'about:blank'})['targetId']
page = call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
seen = download(page) if action == 'download' else give_back(page)
seen['title'] = evaluate('document.title', page)
print(json.dumps(seen))
send('Browser.close')
browser.wait()
