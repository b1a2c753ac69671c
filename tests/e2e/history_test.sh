#!/usr/bin/env bash
# The history in the capture view (copy, find, save) and the time-stamped
# log, through the real menu, keys and save dialog.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/history_e2e.py"
