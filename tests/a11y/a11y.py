"""What a screen reader finds in Sonmara's window, through the AT-SPI tree: every control named,
the meters' values during a take, the progress bar's range after an edit, the charts described.
With --contrast, what the eye finds instead: every enabled caption at a contrast of 4.5:1 or
more on the screen, and the player's glyphs at 3:1.
Usage: a11y.py PID [--contrast]; the window shows tone.wav in the current folder; the sound
server plays."""
import subprocess
import sys
import time

import pyatspi

PID = int(sys.argv[1])
failures = []


def wait_for(what, test, budget=30):
    """test() until it gives something true, for budget seconds; None and a failure after."""
    end = time.time() + budget
    while time.time() < end:
        try:
            found = test()
        except Exception:  # the tree changes under a walk: the next try sees it settled
            found = None
        if found:
            return found
        time.sleep(0.1)
    failures.append(f"{what} never came within {budget} s")
    return None


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == PID and app.childCount > 0:
            return app
    return None


def nodes(node):
    yield node
    for child in node:
        if child is not None:
            yield from nodes(child)


def find(role, name):
    app = application()
    return app and next((n for n in nodes(app) if n.getRoleName() == role and n.name == name), None)


def value(node):
    v = node.queryValue()
    return v.currentValue, v.maximumValue


def click(node):
    """Clicks the control where it is on the screen, as a user does."""
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"],
                   check=True)


def expect(what, ok):
    if not ok:
        failures.append(what)


def screen():
    """The whole screen as (width, rows of RGB bytes)."""
    ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True,
                         capture_output=True).stdout
    magic, width, height, top, pixels = ppm.split(maxsplit=4)
    width = int(width)
    return width, [pixels[y * width * 3:(y + 1) * width * 3] for y in range(int(height))]


def luminance(r, g, b):
    """Relative luminance of an sRGB colour, as the contrast ratio takes it."""
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)


def contrast(shot, node):
    """The contrast of the control's most common colour (its ground) with the one that differs
    most from it (its ink)."""
    width, rows = shot
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    counts = {}
    for row in rows[y + 2:y + h - 2]:
        for i in range((x + 2) * 3, (x + w - 2) * 3, 3):
            counts[row[i:i + 3]] = counts.get(row[i:i + 3], 0) + 1
    if len(counts) < 2:
        return None  # nothing drawn: an empty label
    ground = luminance(*max(counts, key=counts.get))
    ink = max((luminance(*c) for c in counts), key=lambda lum: abs(lum - ground))
    return (max(ground, ink) + 0.05) / (min(ground, ink) + 0.05)


def check_contrast():
    wait_for("Sonmara in the AT-SPI tree", lambda: find("push button", "Exit"))
    time.sleep(1)  # the window drawn whole
    shot = screen()
    captions = [n for n in nodes(application())
                if n.getRoleName() in ("label", "check box", "push button") and n.name
                and n.getState().contains(pyatspi.STATE_SHOWING)
                and n.getState().contains(pyatspi.STATE_ENABLED)]
    expect("no captions found", len(captions) > 10)
    for node in captions:
        glyph = node.name in ("Play", "Stop", "Record")
        ratio = contrast(shot, node)
        if ratio is not None:
            expect(f"{node.name!r} at {ratio:.1f}:1", ratio >= (3 if glyph else 4.5))


if "--contrast" in sys.argv:
    check_contrast()
    if failures:
        sys.exit("a11y: " + "; ".join(failures))
    print("a11y: every caption and glyph stands out under the theme")
    sys.exit(0)

app = wait_for("Sonmara in the AT-SPI tree", application)
if app is None:
    sys.exit("a11y: " + "; ".join(failures))
frame = app[0]
expect(f"the window's role is {frame.getRoleName()}, not frame", frame.getRoleName() == "frame")
NAMED = [("slider", "Reverb Delay mS"), ("text", "Reverb Delay mS"), ("slider", "Depth %"),
         ("text", "Depth %"), ("progress bar", "Recording Level L"),
         ("progress bar", "Recording Level R"), ("progress bar", "Progress"),
         ("chart", "Left Channel"), ("chart", "Right Channel"), ("push button", "Exit"),
         ("push button", "Play"), ("check box", "Mono"), ("push button", "Add Reverb"),
         ("progress bar", "Clip"), ("text", "Stop after")]
for role, name in NAMED:
    expect(f"no {role} named {name!r}", wait_for(f"the {role} {name!r}", lambda: find(role, name)))


def labelled_by(role, label):
    """A control of the role that the label names, as a screen reader finds its name."""
    def names(node):
        return any(r.getRelationType() == pyatspi.RELATION_LABELLED_BY and
                   any(r.getTarget(i).name == label for i in range(r.getNTargets()))
                   for r in node.getRelationSet())
    app = application()
    return app and next((n for n in nodes(app) if n.getRoleName() == role and names(n)), None)


expect("no combo box labelled 'Input'",
       wait_for("the combo box labelled 'Input'", lambda: labelled_by("combo box", "Input")))
left = find("chart", "Left Channel")
expect(f"the chart reads {left and left.description!r}",
       left and left.description == "tone.wav, 0:02.0")
expect("the meters have no value", value(find("progress bar", "Recording Level L")) is not None)

# An edit: the progress bar takes the pass's range, the charts the working copy.
click(find("push button", "Normalise"))
wait_for("the working copy on the charts",
         lambda: find("chart", "Left Channel").description.startswith("temp.wav"))
position, top = value(find("progress bar", "Progress"))
expect(f"the progress bar reads {position} of {top} after an edit", top > 100 and position >= 0)

# A take: the record file chosen in the dialog, Record, a tone into the sink, the meters move.
click(find("push button", "Record Filename"))
name_box = wait_for("the file dialog's name box",
                    lambda: next(n for n in nodes(application()) if n.getRoleName() == "text"
                                 and n.getState().contains(pyatspi.STATE_FOCUSED)))
if name_box:
    name_box.queryEditableText().setTextContents("take.wav")
    subprocess.run(["xdotool", "key", "Return"], check=True)
    record = wait_for("Record enabled", lambda: (lambda r: r if r.getState().contains(
        pyatspi.STATE_ENABLED) else None)(find("push button", "Record")))
    player = subprocess.Popen(["paplay", "tone.wav"])
    click(record)
    reading = wait_for("a reading on the left meter during the take",
                       lambda: value(find("progress bar", "Recording Level L"))[0] > 0)
    player.wait()
    click(find("push button", "Stop"))
    wait_for("the take on the charts",
             lambda: find("chart", "Left Channel").description.startswith("take.wav"))
if failures:
    sys.exit("a11y: " + "; ".join(failures))
print("a11y: every control named, the meters read during a take, the charts described")
