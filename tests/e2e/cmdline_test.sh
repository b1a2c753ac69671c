#!/usr/bin/env bash
# The real program started with a device and rate on its command line.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/cmdline_e2e.py"
