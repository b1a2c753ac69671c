#!/usr/bin/env bash
# Logging into a FIFO through the real menu and save dialog: no freeze
# without a reader, no death when the reader leaves.
set -eu
: "${DISPLAY:?needs an X display (make test starts Xvfb)}"
exec /usr/bin/python3 "$HALVIX_SRC/tests/e2e/logpipe_e2e.py"
