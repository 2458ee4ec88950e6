"""The Windows game under Wine, played by ear to a registered score.

The real Linux zorvex-scored runs on 127.0.0.1 with a throwaway SQLite file;
ZorvexC.exe runs under Wine (tools/wine-run.sh) with OpenAL Soft's wave
output and that server as its score server. Keys are real X key presses
(xdotool). The test checks the window's client area, hears the title voice
and the menu's voices in the recording, starts a game with one fighter,
shoots down one UFO when its hum sounds from the middle, waits for the game
to end, registers the score under a name of its own and finds that name and
score on the server's page of the latest scores.

    WindowsPlayTest.py ZORVEX_SCORED BASE_DIR WINE_RUN

Needs a display (run under xvfb-run -a) and xdotool.
"""
import math
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

BLOCK = 0.01  # the ear's resolution: loudness over 10 ms blocks
RATE = 44100
FRAMES = int(RATE * BLOCK)
AUDIBLE = 0.0003  # -70 dBFS: where a UFO's hum far to one side begins
CLIP_EDGE = 0.002  # a clip's silent ends are cut off here
SAME_CLIP = 0.95  # how alike a stretch and a clip must be to be that clip
WIDTH, HEIGHT = 732, 570


def fail(message):
    raise AssertionError(message)


def read_wave(path):
    """Mono samples of a RIFF wave file (16-bit or float), and its rate."""
    data = open(path, "rb").read()
    pos, channels, rate, bits, is_float = 12, 0, 0, 0, False
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = pos + 8
        if kind == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", data[body:body + 8])
            bits = struct.unpack("<H", data[body + 14:body + 16])[0]
            is_float = tag == 3 or (tag == 0xFFFE and struct.unpack("<H", data[body + 24:body + 26])[0] == 3)
        elif kind == b"data":
            width = bits // 8
            count = (len(data) - body) // width
            values = struct.unpack("<%d%s" % (count, "f" if is_float else "h"), data[body:body + count * width])
            scale = 1.0 if is_float else 32768.0
            mono = [sum(values[i:i + channels]) / channels / scale for i in range(0, count - channels + 1, channels)]
            return mono, rate
        pos = body + size + (size & 1)
    fail("%s holds no samples" % path)


def envelope(mono, rate):
    n = int(rate * BLOCK)
    return [math.sqrt(sum(v * v for v in mono[i:i + n]) / n) for i in range(0, len(mono) - n + 1, n)]


class Clip:
    """A shipped sound as the ear looks for it: its loudness per block."""

    def __init__(self, base, name):
        self.name = name
        env = envelope(*read_wave(os.path.join(base, "sound", *name.split("/")) + ".zsd"))
        while env and env[-1] < CLIP_EDGE:
            env.pop()
        lead = 0
        while lead < len(env) and env[lead] < CLIP_EDGE:
            lead += 1
        self.env = env[lead:]
        self.seconds = len(self.env) * BLOCK
        if not self.env:
            fail("the clip %s is silent" % name)


class Ear:
    """OpenAL Soft's wave output (16-bit stereo at 44.1 kHz), read as it
    grows, on its own clock: seconds from the moment the game opened its
    sound device."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.left, self.right, self.mono = [], [], []
        self.searched = {}

    def poll(self):
        try:
            with open(self.path, "rb") as f:
                if self.offset == 0:
                    head = f.read(4096)
                    at = head.find(b"data")
                    if at < 0 or at + 8 > len(head):
                        return
                    self.offset = at + 8
                f.seek(self.offset)
                data = f.read(1 << 22)
        except FileNotFoundError:
            return
        blocks = len(data) // (4 * FRAMES)
        if not blocks:
            return
        samples = struct.unpack("<%dh" % (blocks * FRAMES * 2), data[:blocks * FRAMES * 4])
        for b in range(blocks):
            part = samples[b * FRAMES * 2:(b + 1) * FRAMES * 2]
            l = sum(v * v for v in part[0::2]) / FRAMES / (32768.0 * 32768.0)
            r = sum(v * v for v in part[1::2]) / FRAMES / (32768.0 * 32768.0)
            self.left.append(math.sqrt(l))
            self.right.append(math.sqrt(r))
            self.mono.append(math.sqrt((l + r) / 2))
        self.offset += blocks * FRAMES * 4

    def now(self):
        return len(self.mono) * BLOCK

    @staticmethod
    def index(t):
        return max(0, int(round(t / BLOCK)))

    def find(self, clip, start):
        """Where clip starts at or after start: the shape of its loudness
        matches (correlation), whatever the volume it was played at."""
        env, n = clip.env, len(clip.env)
        mx = sum(env) / n
        dx = [v - mx for v in env]
        sxx = sum(d * d for d in dx)
        # A search asked again goes on where it stopped.
        key = (clip.name, start)
        first = self.searched.get(key, self.index(start))
        self.searched[key] = max(first, len(self.mono) - n + 1)
        for s in range(first, len(self.mono) - n + 1):
            if self.mono[s] < CLIP_EDGE:
                continue
            window = self.mono[s:s + n]
            my = sum(window) / n
            sxy = syy = 0.0
            for d, v in zip(dx, window):
                sxy += d * (v - my)
                syy += (v - my) * (v - my)
            if sxx > 0 and syy > 0 and sxy / math.sqrt(sxx * syy) > SAME_CLIP:
                self.searched[key] = s
                return s * BLOCK
        return None

    def sound_throughout(self, start, seconds):
        a, b = self.index(start), self.index(start + seconds)
        return b <= len(self.mono) and b > a and min(self.mono[a:b]) >= AUDIBLE

    def quiet_within(self, start, end, seconds):
        run = 0
        for v in self.mono[self.index(start):min(self.index(end), len(self.mono))]:
            run = run + 1 if v < AUDIBLE else 0
            if run * BLOCK >= seconds:
                return True
        return False

    def sides(self, seconds):
        n = max(1, min(len(self.left), self.index(seconds)))
        return sum(self.left[-n:]) / n, sum(self.right[-n:]) / n


class Run:
    def __init__(self, scored, base, wine_run):
        self.scored, self.base, self.wine_run = scored, base, wine_run
        self.tmp = tempfile.mkdtemp(prefix="zc-wine-play-")
        self.server = self.game = self.focus = None
        self.started = time.monotonic()

    def log(self, text):
        print("%6.1f s  %s" % (time.monotonic() - self.started, text), flush=True)

    def wait(self, what, condition, seconds):
        """Polls (the ear too) until condition gives something, for at most
        seconds of the wall clock."""
        until = time.monotonic() + seconds
        while True:
            self.ear.poll()
            found = condition()
            if found is not None and found is not False:
                return found
            if time.monotonic() > until:
                fail("%s (waited %d s)" % (what, seconds))
            if self.game.poll() is not None:
                fail("%s: the game ended (status %s); its output: %s" %
                     (what, self.game.returncode, self.game_output()))
            time.sleep(0.05)

    def listen(self, seconds):
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            self.ear.poll()
            time.sleep(0.05)

    def game_output(self):
        with open(os.path.join(self.tmp, "game.log"), errors="replace") as f:
            return f.read()[-2000:]

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout

    def press(self, key):
        """Presses and releases a key (40 ms down) in the window that has the
        keyboard; the moment of the press on the recording's clock."""
        self.ear.poll()
        at = self.ear.now()
        # With no window manager, any Wine program that shows a window takes
        # the keyboard: it is given back before every key.
        self.xdotool("windowfocus", self.focus, "keydown", key, "sleep", "0.04", "keyup", key)
        return at

    # --- the score server
    def start_server(self):
        address = os.path.join(self.tmp, "address")
        with open(address, "w") as out, open(os.path.join(self.tmp, "server.log"), "w") as err:
            self.server = subprocess.Popen(
                [self.scored, "--listen", "127.0.0.1:0", "--db", "sqlite:" + os.path.join(self.tmp, "scores.sqlite")],
                stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        until = time.monotonic() + 30
        while time.monotonic() < until:
            with open(address) as f:
                line = f.readline().strip()
            if line:
                return line
            if self.server.poll() is not None:
                break
            time.sleep(0.1)
        fail("the score server did not start: " + open(os.path.join(self.tmp, "server.log")).read())

    def latest_page(self, url):
        with urllib.request.urlopen(url + "/game/zorvex/GameResult.asp?data=0", timeout=10) as answer:
            return answer.read().decode("utf-8")

    # --- the game
    def start_game(self, url):
        wav = os.path.join(self.tmp, "out.wav")
        windows = lambda p: "Z:" + p.replace("/", "\\")  # Wine maps / to Z:
        ini = os.path.join(self.tmp, "alsoft.ini")
        with open(ini, "w") as f:
            f.write("[general]\ndrivers = wave\nchannels = stereo\nfrequency = 44100\nsample-type = int16\n"
                    "[wave]\nfile = %s\n" % windows(wav))
        env = dict(os.environ, ALSOFT_DRIVERS="wave", ALSOFT_CONF=windows(ini), ZORVEX_SCORE_SERVER=url,
                   ZORVEX_DOWNLOAD_BASE="http://127.0.0.1:9/", ZORVEX_FIGHTERS="1")
        subprocess.run(["bash", self.wine_run, "--init"], check=True, stdin=subprocess.DEVNULL, timeout=300)
        with open(os.path.join(self.tmp, "game.log"), "w") as out:
            self.game = subprocess.Popen(["bash", self.wine_run, "./ZorvexC.exe"], cwd=self.base, env=env,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                         start_new_session=True)
        self.ear = Ear(wav)

    def windows_named(self, pattern):
        return self.xdotool("search", "--onlyvisible", "--name", pattern).split()

    def client_size(self, window):
        """The size of the window's X window: Wine leaves a captioned
        window's caption and frame to the window manager, so that is the
        client area (the Linux program's X window is its client area too)."""
        geometry = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        return tuple(int(re.search(r"%s:\s+(\d+)" % k, geometry).group(1)) for k in ("Width", "Height"))

    def stop(self):
        if self.game and self.game.poll() is None:
            # Our own run of wine-run.sh passes the signal to its program.
            self.game.send_signal(signal.SIGTERM)
            try:
                self.game.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(self.game.pid, signal.SIGKILL)
                self.game.wait()
        if self.server and self.server.poll() is None:
            self.server.terminate()
            self.server.wait(30)


def play(run):
    base = run.base
    title, game_item, tutorial_item = Clip(base, "menu/Title"), Clip(base, "menu/game"), Clip(base, "menu/tutorial")
    stage_one, one, game_over = Clip(base, "stage/1"), Clip(base, "no/1"), Clip(base, "voice/GameOver")
    registers = Clip(base, "keys/end_register")

    url = run.start_server()
    run.log("score server at " + url)
    run.start_game(url)
    ear = run.ear
    # The window: 732x570 of client area.
    found = run.wait("no ZorvexC window appeared", lambda: run.windows_named("^ZorvexC$") or None, 120)
    window = found[0]
    size = run.client_size(window)
    run.log("window %s: client area %dx%d" % (window, *size))
    if size != (WIDTH, HEIGHT):
        fail("the client area is %dx%d, not %dx%d" % (*size, WIDTH, HEIGHT))
    run.focus = window

    # The title voice, then the opening loop under the menu.
    heard = run.wait("no title voice", lambda: ear.find(title, 0), 60)
    run.log("title voice at %.2f s" % heard)
    # Let it be said.
    run.wait("the recording stopped", lambda: ear.now() >= heard + title.seconds + 0.5 or None, 30)

    # Every release in the menu says the item it reaches.
    at = run.press("Down")
    heard = run.wait('Down did not say "Game"', lambda: ear.find(game_item, at), 15)
    run.log('menu: Down at %.2f s, "Game" at %.2f s' % (at, heard))
    run.listen(game_item.seconds + 0.3)
    at = run.press("Up")
    heard = run.wait('Up did not say "Tutorial"', lambda: ear.find(tutorial_item, at), 15)
    run.log('menu: Up at %.2f s, "Tutorial" at %.2f s' % (at, heard))

    # A game with one fighter: the stage is named, then play begins with the
    # first UFO's hum.
    run.press("Down")
    at = run.press("Return")
    named = run.wait("no stage announcement", lambda: ear.find(stage_one, at), 30)
    after = named + stage_one.seconds + 1.0

    def play_began():
        t = after
        while t + 1.0 <= ear.now():
            if ear.sound_throughout(t, 1.0):
                return t
            t += 0.1
        return None

    began = run.wait("play did not begin (no UFO heard)", play_began, 30)
    run.log("stage named at %.2f s, play from %.2f s" % (named, began))

    # The first UFO comes from the left; as it passes above the fighter its
    # hum sounds from the middle: the laser is fired then. A hit says the
    # new score ("1" for 10 points). Once one UFO is down no more shots are
    # fired, so the score is 10.
    shots, armed, hit = 0, True, None
    until = time.monotonic() + 150
    while hit is None and time.monotonic() < until and run.game.poll() is None:
        ear.poll()
        if ear.find(game_over, began) is not None:
            break
        l, r = ear.sides(0.1)
        loud = max(l, r)
        ratio = min(l, r) / max(loud, 1e-9)
        if not armed and ratio < 0.5:
            armed = True
        if armed and loud > 5 * CLIP_EDGE and ratio > 0.85:
            shot = run.press("space")
            shots += 1
            armed = False
            run.listen(2.5)
            # The number said, or the hum gone for a moment.
            hit = ear.find(one, shot)
            if hit is None and ear.quiet_within(shot + 0.3, shot + 1.6, 0.3):
                hit = shot
            run.log("shot %d at %.2f s: %s" % (shots, shot, "hit" if hit else "missed"))
        else:
            time.sleep(0.03)
    if hit is None:
        fail("no UFO was heard shot down in %d shots" % shots)

    # The UFOs come down on the fighter: its loss ends the game.
    over = run.wait("the game did not end (no game-over voice)", lambda: ear.find(game_over, hit), 240)
    step = run.wait("the next step after game over was not said", lambda: ear.find(registers, over), 30)
    run.log("game over at %.2f s, next step said at %.2f s" % (over, step))
    run.listen(registers.seconds + 0.5)

    # Space: the registration dialog, with the name's field in focus and
    # Send as its default button.
    name = "Wine%05d" % random.randrange(100000)
    run.press("space")
    dialog = run.wait("no registration dialog", lambda: run.windows_named("register a record") or None, 30)[0]
    run.log("registration dialog %s" % dialog)
    run.focus = dialog
    run.xdotool("windowfocus", dialog, "key", "--delay", "40", "End", "shift+Home", "type", "--delay", "60", name)
    run.press("Return")

    def listed():
        page = run.latest_page(url)
        row = re.search(r'<tr><td dir="auto">%s</td><td>[^<]*</td><td class="n">(\d+)</td>' % name, page)
        return row.group(1) if row else None

    score = run.wait("the latest scores do not list " + name, listed, 60)
    run.log("the server lists %s with %s points" % (name, score))
    if score != "10":
        fail("%s is listed with %s points, not the 10 of one UFO" % (name, score))
    # The server's answer is shown in a box; Enter closes it and the menu
    # greets the player again.
    box = run.wait("the server's answer was not shown",
                   lambda: [w for w in run.windows_named(".") if w not in found and w != dialog] or None, 30)
    run.focus = box[0]
    at = run.press("Return")
    run.wait("no title voice after the registration", lambda: ear.find(title, at), 30)
    run.log("back in the menu")


def main():
    scored, base, wine_run = sys.argv[1:4]
    for tool in ("xdotool", "xwininfo"):
        if not shutil.which(tool):
            fail("needs %s" % tool)
    if not os.environ.get("DISPLAY"):
        fail("needs an X display (run under xvfb-run -a)")
    run = Run(os.path.abspath(scored), os.path.abspath(base), os.path.abspath(wine_run))
    ok = False
    try:
        play(run)
        ok = True
    finally:
        run.stop()
        if ok:
            shutil.rmtree(run.tmp, ignore_errors=True)
        else:
            print("recording, server and game logs kept in " + run.tmp, flush=True)
    run.log("passed")


if __name__ == "__main__":
    main()
