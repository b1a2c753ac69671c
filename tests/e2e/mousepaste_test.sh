#!/usr/bin/env bash
# The real program under X: mouse reports and the wheel reach the device;
# clipboard text is pasted, paced by the device's echo.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/mousepaste_e2e.py"
