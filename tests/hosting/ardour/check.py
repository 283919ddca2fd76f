#!/usr/bin/env python3
"""The judging half of scripts/check-hosts: the standard library only (no numpy).

  check.py click INDEX FILE...        write a full-scale sample at INDEX into mono float WAVs that
                                      hold silence (the take Ardour recorded)
  check.py length FILE                the number of frames in a float WAV
  check.py compare EXPORT CLICK (--reference WAV | --dry)
                                      an export against what the click should give: the renderer's
                                      response from CLICK on, or the click itself
  check.py values PREFIX RESULTS...   the parameter values Ardour showed, against the plug-in's
                                      defaults and the settings the session saved

Each command prints one line for the summary and exits 0 when the check passes, 1 when it fails;
"values" exits 2 when the host cannot show what it is asked about.
"""

import array
import struct
import sys

TOLERANCE = 1e-6


class FloatWav:
    """A 32-bit float WAV: its channels' samples and where its data starts in the file."""

    def __init__(self, path):
        with open(path, "rb") as file:
            data = file.read()
        if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
            raise SystemExit(f"{path}: not a WAV file")
        position, fmt, self.data_offset, payload = 12, None, None, None
        while position + 8 <= len(data):
            chunk, size = data[position : position + 4], struct.unpack_from("<I", data, position + 4)[0]
            body = data[position + 8 : position + 8 + size]
            if chunk == b"fmt ":
                fmt = body
            elif chunk == b"data":
                self.data_offset, payload = position + 8, body
            position += 8 + size + (size & 1)
        if fmt is None or payload is None:
            raise SystemExit(f"{path}: no fmt or data chunk")
        tag, self.channels, self.rate = struct.unpack_from("<HHI", fmt)
        bits = struct.unpack_from("<H", fmt, 14)[0]
        if tag == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes are the tag
            tag = struct.unpack_from("<H", fmt, 24)[0]
        if tag != 3 or bits != 32:
            raise SystemExit(f"{path}: not 32-bit float (format {tag}, {bits} bits)")
        samples = array.array("f")
        samples.frombytes(payload[: len(payload) - len(payload) % 4])
        if sys.byteorder != "little":
            samples.byteswap()
        self.frames = len(samples) // self.channels
        self.samples = [samples[channel :: self.channels] for channel in range(self.channels)]


def click(index, paths):
    for path in paths:
        wav = FloatWav(path)
        if wav.channels != 1 or not 0 <= index < wav.frames:
            raise SystemExit(f"{path}: {wav.channels} channels, {wav.frames} frames: no room for the click")
        if any(wav.samples[0]):
            raise SystemExit(f"{path}: the take is not silent")
        with open(path, "r+b") as file:
            file.seek(wav.data_offset + 4 * index)
            file.write(struct.pack("<f", 1.0))
    return 0


def compare(export_path, click_index, reference_path):
    export = FloatWav(export_path)
    if export.channels != 2:
        print(f"the export has {export.channels} channels, not 2")
        return 1
    if not 0 <= click_index < export.frames:
        print(f"the export ({export.frames} frames) does not reach the click at {click_index}")
        return 1

    # What each channel should hold: silence, then from the click on either the click alone (a
    # bypassed plug-in) or the renderer's response to it, to the end of the export.
    if reference_path is None:
        expected = [{click_index: 1.0} for _ in range(2)]
    else:
        reference = FloatWav(reference_path)
        if reference.channels != 2 or reference.frames != export.frames - click_index:
            print(f"the reference has {reference.channels} channels and {reference.frames} frames, "
                  f"not 2 and {export.frames - click_index}")
            return 1
        expected = [dict(enumerate(channel, start=click_index)) for channel in reference.samples]

    first_sound = min((i for channel in export.samples for i, s in enumerate(channel) if s != 0.0),
                      default=None)
    largest, where = 0.0, (0, 0)
    for channel in range(2):
        wanted, got = expected[channel], export.samples[channel]
        for i in range(export.frames):
            difference = abs(got[i] - wanted.get(i, 0.0))
            if difference > largest:
                largest, where = difference, (channel, i)
    channel, i = where
    print(f"first sound at sample {first_sound} (click at {click_index}); largest difference {largest:.3g} "
          f"(channel {channel + 1}, sample {i}: Ardour {export.samples[channel][i]:.9g}, "
          f"expected {expected[channel].get(i, 0.0):.9g})")
    return 0 if first_sound == click_index and largest <= TOLERANCE else 1


def values(prefix, results_paths):
    results = {}
    for path in results_paths:
        with open(path) as file:
            for line in file:
                key, _, value = line.rstrip("\n").partition("=")
                results[key] = value

    def listed(prefix):
        found = {key[len(prefix) + 1 :]: value for key, value in results.items()
                 if key.startswith(prefix + ".")}
        found.pop("bypass", None)  # the host's own bypass, checked on its own
        return found

    settings = {id: float(value) for id, value in listed("create.setting").items()}
    shown = {id: [float(field) for field in value.split()] for id, value in listed(prefix).items()}
    # Every parameter a new instance has, the settings' among them, is shown.
    missing = sorted((set(listed("create.new")) | set(settings)) - set(shown))
    if not shown or missing:
        print(f"Ardour shows no control for: {', '.join(missing) or 'any parameter'}")
        return 1

    # A new instance shows the plug-in's defaults; a reopened session the settings it saved and
    # the defaults for the rest.
    restored = prefix.endswith("reopened")
    wrong, outside = [], []
    for id, (value, lower, upper, default) in sorted(shown.items()):
        want = settings.get(id, default) if restored else default
        tolerance = 1e-5 * (upper - lower)
        if abs(value - want) > tolerance:
            wrong.append(f"{id}={value:g} (not {want:g})")
        if not lower - tolerance <= value <= upper + tolerance:
            outside.append(f"{id}={value:g} ({lower:g}..{upper:g})")
    listing = " ".join(f"{id}={value[0]:g}" for id, value in sorted(shown.items()))
    if not wrong:
        print(f"{len(shown)} parameters as expected: {listing}")
        return 0
    if outside:
        # No plug-in reports a value outside the range it declares: the host shows values of its
        # own, and what the plug-in reported cannot be seen through it.
        print(f"Ardour shows values outside their own ranges ({', '.join(outside)}), so none the "
              f"plug-in reported: {listing}")
        return 2
    print(f"wrong: {', '.join(wrong)}; shown: {listing}")
    return 1


def main(arguments):
    command = arguments[0] if arguments else ""
    if command == "click" and len(arguments) >= 3:
        return click(int(arguments[1]), arguments[2:])
    if command == "length" and len(arguments) == 2:
        print(FloatWav(arguments[1]).frames)
        return 0
    if command == "compare" and len(arguments) in (4, 5):
        if arguments[3] == "--dry" and len(arguments) == 4:
            return compare(arguments[1], int(arguments[2]), None)
        if arguments[3] == "--reference" and len(arguments) == 5:
            return compare(arguments[1], int(arguments[2]), arguments[4])
    if command == "values" and len(arguments) >= 3:
        return values(arguments[1], arguments[2:])
    print(__doc__, file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
