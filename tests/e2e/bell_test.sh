#!/usr/bin/env bash
# BEL bytes from the device become tones on ALSA's default device (its file
# plugin standing in for the sound card); without a sound card all is quiet.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/bell_e2e.py"
