#!/usr/bin/env bash
# The real program under X waits for a pty behind a symbolic link to come
# back, and connects to it again; unticked, the unplug gives its dialog.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/reconnect_e2e.py"
