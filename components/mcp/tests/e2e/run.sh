#!/usr/bin/env bash
# The end-to-end suite of the AI connection: real MCP clients (the SDK and the inspector's command
# line, from npm) against the app's executable and the engine helper, in a private session bus
# with a real Secret Service (gnome-keyring) and a virtual display for the quietly started app.
# Usage: run.sh <velmora executable> <velmora_mcp_e2e_server executable>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
app="$(realpath "$1")"
server="$(realpath "$2")"
cd "$here"
[ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund
# The keyring's files are the suite's own: in the user's data folder they would be shared with every
# other keyring daemon of the user, and a token another run stores there would replace this run's.
keyrings="$(mktemp -d)"
trap 'rm -rf "$keyrings"' EXIT
export VELMORA_APP="$app" VELMORA_E2E_SERVER="$server" GDK_BACKEND=x11 VELMORA_E2E_KEYRINGS="$keyrings"
# -noreset: the X server does not reset (refusing connections meanwhile) each time its last client
# has gone, between one start of the app and the next.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" dbus-run-session -- sh -c \
    'printf velmora | XDG_DATA_HOME="$VELMORA_E2E_KEYRINGS" gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec npm test'
