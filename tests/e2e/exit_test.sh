#!/usr/bin/env bash
# Exit ends the process even while the I/O thread is stuck.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/exit_e2e.py"
