"""The settings file huz.set as the end-to-end scripts write and read it: 15528 bytes, the timer
interval in ms (a little-endian int) at 0, the sound at 4, AutoRun at 5, then ten entries of 1552
bytes, each a status byte (0 on hold, 1 active) followed by its fields, each a length byte and up
to 255 bytes of Windows-1252; the password's field stays empty in the file."""
import os
import struct
import tempfile

SIZE = 15528
FIELDS = {"Name": 1, "Address": 257, "Local Name": 513, "Remote Name": 769, "User Name": 1025,
          "Password": 1281}


def entry_at(n):
    """Where entry n (1 to 10) starts."""
    return 8 + (n - 1) * 1552


def settings_image(interval, entries=None, autorun=False):
    """A settings file's bytes with a timer of interval ms and the sound off: entries maps an
    entry's number to its status and its fields ({name: bytes}); the others are on hold. Every
    entry is named Name 1 to Name 10 unless its fields give a name."""
    image = bytearray(SIZE)
    struct.pack_into("<i", image, 0, interval)
    image[5] = int(autorun)
    for n in range(1, 11):
        status, fields = (entries or {}).get(n, (0, {}))
        image[entry_at(n)] = status
        for name, text in dict({"Name": b"Name %d" % n}, **fields).items():
            at = entry_at(n) + FIELDS[name]
            image[at] = len(text)
            image[at + 1:at + 1 + len(text)] = text
    return bytes(image)


def short_string(image, n, name):
    """The field name of entry n in a settings file's bytes."""
    at = entry_at(n) + FIELDS[name]
    return bytes(image[at + 1:at + 1 + image[at]])


def private_settings(image):
    """A settings file holding image in a folder of its own, and an environment whose
    configuration folders are in that folder too: the program writes or removes its autostart
    entry there as it ends, never in the machine's."""
    folder = tempfile.mkdtemp()
    settings = os.path.join(folder, "huz.set")
    with open(settings, "wb") as file:
        file.write(image)
    return settings, dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                          XDG_CONFIG_DIRS=os.path.join(folder, "xdg"))
