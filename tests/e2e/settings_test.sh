#!/usr/bin/env bash
# The real program under X: colour and port chosen, saved at exit, back at the next start.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/settings_e2e.py"
