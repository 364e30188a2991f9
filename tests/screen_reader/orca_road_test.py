#!/usr/bin/python3
"""A blind player's road through the launcher with the real Orca, keyboard only.

The real launcher runs against the real stand-in store server on a private desktop
(orca_session.py). Every key goes through the X server; after each one the test waits for what
Orca hands to speech and checks it: the login fields and the sign-in, a library card, the
store's price, purchase and the focus after its message box, the profile's rows, and the
registration fields. Everything Orca said is kept in ARTIFACTS/orca-road.txt, screen by screen.

Usage: orca_road_test.py LAUNCHER STORE_SERVER ARTIFACTS [--record]
With --record nothing is checked: each step waits until Orca has been quiet for a while and the
transcript is kept as it is, for comparing two builds.
Exits 77 (a skip) with the reason when Orca cannot run on this machine.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orca_session import CannotRun, OrcaDesktop, user_lock  # noqa: E402

SKIP = 77
WINDOW_TITLE = "Зувек Лаунчер"
# What a busy machine may take, at most, between a key and what Orca says about it.
SPEECH_SECONDS = 90
QUIET_SECONDS = 3
# Tab presses that may pass before a control is reached on any screen.
MOST_TABS = 16


class RoadFailed(Exception):
    pass


def key_echo(text):
    # Orca speaks a pressed key's name followed by its locking state, empty unless a lock is on.
    return text.endswith(" ")


class Road:
    def __init__(self, desktop, record, transcript):
        self.desktop = desktop
        self.speech = desktop.speech
        self.record = record
        self.transcript = transcript
        self.failures = []

    def screen(self, title):
        self.transcript.append("\n## " + title)
        print("==", title, flush=True)

    def _note(self, action, said):
        self.transcript.append("%s → %s" % (action, " | ".join(said) if said else "(тишина)"))
        print("  %s → %r" % (action, said), flush=True)

    def check(self, ok, what):
        if ok or self.record:
            return
        self.failures.append(what)
        print("  FAILED:", what, flush=True)

    # -- waiting on what Orca says ----------------------------------------------------------

    def _quiet(self, mark):
        """Record mode: waits until Orca has said nothing new for a while."""
        last_count, last_change = -1, time.monotonic()
        deadline = time.monotonic() + SPEECH_SECONDS
        while time.monotonic() < deadline:
            count = len(self.speech.said_since(mark))
            if count != last_count:
                last_count, last_change = count, time.monotonic()
            elif time.monotonic() - last_change > QUIET_SECONDS:
                break
            time.sleep(0.1)
        return self.speech.said_since(mark)

    def _until(self, mark, ready):
        deadline = time.monotonic() + SPEECH_SECONDS
        while time.monotonic() < deadline:
            if ready(self.speech.said_since(mark)):
                return True
            time.sleep(0.1)
        return False

    def announcement(self, mark):
        """What Orca said about the event that follows `mark`: every utterance up to the end of
        the event whose speech is more than a key's name."""
        if self.record:
            return self._quiet(mark)

        def finished():
            self.speech.read()
            spoke = False
            for kind, text in self.speech.items[mark:]:
                if kind == "say" and not key_echo(text):
                    spoke = True
                elif kind == "done" and spoke:
                    return True
            return False

        deadline = time.monotonic() + SPEECH_SECONDS
        while time.monotonic() < deadline and not finished():
            time.sleep(0.1)
        return self.speech.said_since(mark)

    def until_said(self, mark, pattern):
        """Waits until what Orca said since `mark` matches `pattern`; returns all of it."""
        if self.record:
            return self._quiet(mark)
        found = self._until(mark, lambda said: re.search(pattern, "\n".join(said)))
        said = self.speech.said_since(mark)
        self.check(found, "Orca never said /%s/; it said %r" % (pattern, said))
        return said

    # -- the keyboard ------------------------------------------------------------------------

    def press(self, *keys, expect=None, label=None):
        mark = self.speech.mark()
        self.desktop.keys(*keys)
        said = self.until_said(mark, expect) if expect else self.announcement(mark)
        self._note(label or "+".join(keys), said)
        return said

    def type_text(self, text, then_key, expect):
        """Types `text`, then presses `then_key` and waits for `expect`: whatever the typing
        made Orca say is in by then."""
        mark = self.speech.mark()
        self.desktop.type_text(text)
        self.desktop.keys(then_key)
        said = self.until_said(mark, expect)
        self._note("«%s» %s" % (text, then_key), said)
        return said

    def tab_to(self, pattern, key="Tab"):
        """Presses Tab until Orca's announcement of the focused control matches `pattern`."""
        for _ in range(MOST_TABS):
            said = self.press(key)
            if re.search(pattern, "\n".join(said)):
                return said
        self.check(False, "Tab never reached /%s/" % pattern)
        return []


def start_store_server(program, work):
    log_path = os.path.join(work, "store-server.log")
    log = open(log_path, "wb")
    server = subprocess.Popen([program, "--port", "0", "--data", os.path.join(work, "store")],
                              stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        with open(log_path, encoding="utf-8", errors="replace") as shown:
            found = re.search(r"Слушает (https:\S+)", shown.read())
        if found:
            return server, found.group(1)
        if server.poll() is not None:
            break
        time.sleep(0.1)
    server.kill()
    raise RoadFailed("the store server never listened; see " + log_path)


def said_letters(said):
    """The typed letters and digits that Orca spoke, one by one, as key names or echoes."""
    return [text for text in said if re.fullmatch(r"[a-z0-9] ?", text)]


def login(road):
    road.screen("Вход")
    mark = road.speech.mark()
    road.desktop.activate_window(WINDOW_TITLE)
    said = road.until_said(mark, r"Email или Логин:")
    road._note("окно получило фокус", said)
    road.check(re.search(r"Email или Логин: текст", "\n".join(said)),
               "the focused login field is announced with its caption and role")

    said = road.type_text("player", "Tab", r"Пароль: пароль")
    typed = road.speech.mark()
    said = road.type_text("wrong999", "Tab", r"Забыл пароль\?")
    road.check(not said_letters(said),
               "no letter of the password is spoken; Orca said %r" % said_letters(said))
    road.check(not any("Введите пароль" in text for text in said),
               "leaving the filled password field does not speak its placeholder")

    road.tab_to(r"Войти")
    road.press("space", expect=r"Ошибка авторизации", label="space (Войти)")
    said = road.press("Return", expect=r"Войти", label="Return (закрыть сообщение)")
    road.check("Регистрация" not in " ".join(said),
               "after the error box the focus is back on «Войти»")

    road.tab_to(r"Забыл пароль\?", key="shift+Tab")
    road.press("shift+Tab", expect=r"Пароль:")
    road.press("ctrl+a", "BackSpace", expect=r"backspace", label="ctrl+a BackSpace")
    said = road.type_text("player123", "Tab", r"Забыл пароль\?")
    road.check(not said_letters(said),
               "no letter of the password is spoken; Orca said %r" % said_letters(said))
    road.tab_to(r"Войти")


def library(road):
    road.screen("Библиотека")
    said = road.press("space", expect=r"Библиотека", label="space (Войти)")
    said = road.tab_to(r"Скачать|Играть|Обновить")
    joined = " ".join(said)
    road.check("треугольник" not in joined, "the card's action is read without its symbol")
    titles = re.findall(r"Neon Drift|Тайга", joined)
    road.check(len(titles) == 1, "the card's title is said once; Orca said %r" % said)


def store(road):
    road.screen("Магазин")
    road.tab_to(r"Магазин", key="shift+Tab")
    road.press("space", expect=r"Магазин", label="space (Магазин)")
    said = road.tab_to(r"Купить.*299 ₽" if not road.record else r"Купить")
    road.press("space", expect=r"Успех", label="space (Купить)")
    said = road.press("Return", label="Return (закрыть сообщение)")
    road.check(said and not re.search(r"Выход", " ".join(said)),
               "after the purchase box the focus is not on sign-out")
    said = road.tab_to(r"Куплено")
    road.check(re.search(r"Куплено.*недоступ", " ".join(said)),
               "an owned game's «Куплено» is read as unavailable")


def profile(road):
    road.screen("Профиль")
    road.tab_to(r"Профиль", key="shift+Tab")
    road.press("space", expect=r"Профиль", label="space (Профиль)")
    # Orca's flat review of the window, line by line from its top.
    road.press("KP_Subtract", expect=r"общего осмотра", label="KP_Subtract (обзор)")
    road.press("Insert+KP_Home", label="Insert+KP_7 (в начало)")
    heard = []
    for _ in range(12):
        said = road.press("KP_Prior", label="KP_9 (следующая строка)")
        heard += said
        if any("Низ" in text for text in said):
            break
    joined = " ".join(heard)
    for row in ("ID:", "Логин:", "player", "Email:", "Роль:", "Игрок", "Регистрация:",
                "Аватар"):
        road.check(row in joined, "flat review reaches «%s»" % row)
    road.press("KP_Subtract", expect=r"общего осмотра", label="KP_Subtract (конец обзора)")


def registration(road):
    road.screen("Регистрация")
    road.tab_to(r"Назад", key="shift+Tab")
    road.press("space", expect=r"Библиотека", label="space (Назад)")
    road.tab_to(r"Выйти", key="shift+Tab")
    road.press("space", expect=r"Email или Логин:", label="space (Выйти)")
    road.tab_to(r"Регистрация")
    road.press("space", expect=r"Электронная почта", label="space (Регистрация)")
    road.press("Tab", expect=r"Имя пользователя")
    said = road.press("Tab", expect=r"Пароль")
    road.check(re.search(r"Пароль.*пароль", " ".join(said)), "the password field is one")
    said = road.type_text("secret1", "Tab", r"Создать аккаунт")
    road.check(not said_letters(said),
               "no letter of the password is spoken; Orca said %r" % said_letters(said))


def run(launcher, store_server, artifacts, record):
    work = tempfile.mkdtemp(prefix="zuvek-orca-")
    transcript = ["# Что сказал Orca"]
    server = None
    desktop = OrcaDesktop(work)
    try:
        server, origin = start_store_server(store_server, work)
        desktop.start()
        client = os.path.join(work, "client")
        os.makedirs(client)
        desktop.start_application(
            "launcher", [launcher], client,
            {"ZUVEK_BASE_URL": origin,
             "ZUVEK_CA_BUNDLE": os.path.join(work, "store", "tls", "ca.pem")})
        road = Road(desktop, record, transcript)
        for part in (login, library, store, profile, registration):
            part(road)
        return road.failures
    finally:
        desktop.stop()
        if server:
            server.terminate()
            server.wait(30)
        os.makedirs(artifacts, exist_ok=True)
        with open(os.path.join(artifacts, "orca-road.txt"), "w") as kept:
            kept.write("\n".join(transcript) + "\n")
        for name in ("orca-debug.out", "launcher.log", "orca.log"):
            if os.path.exists(os.path.join(work, name)):
                shutil.copy(os.path.join(work, name), os.path.join(artifacts, name))
        shutil.rmtree(work, ignore_errors=True)


def main():
    args = [arg for arg in sys.argv[1:] if arg != "--record"]
    if len(args) != 3:
        sys.exit(__doc__)
    launcher, store_server, artifacts = (os.path.abspath(arg) for arg in args)
    try:
        with user_lock():
            failures = run(launcher, store_server, artifacts, "--record" in sys.argv)
    except CannotRun as reason:
        print("SKIPPED: Orca cannot run here:", reason)
        sys.exit(SKIP)
    if failures:
        print("\n%d check(s) failed:" % len(failures))
        for failure in failures:
            print(" -", failure)
        sys.exit(1)
    print("Orca road test passed; transcript in", os.path.join(artifacts, "orca-road.txt"))


if __name__ == "__main__":
    main()
