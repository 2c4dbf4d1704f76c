#!/usr/bin/env bash
# Runs Debian's testssl.sh against the server program on a loopback port and fails on anything
# it marks "NOT ok" or "VULNERABLE", but what comes of the self-signed certificate by design
# (no chain of trust, nothing to revoke it through: the game is handed it with --print-ca).
#   tls_scan.sh PROGRAM     (about a minute and a half)
set -uo pipefail
program=$1
command -v testssl >/dev/null || { echo "testssl.sh is not installed (scripts/install-deps.sh)"; exit 77; }
dir=$(mktemp -d /tmp/pawsdrop-tls-scan-XXXXXX)
server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
for try in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 30000))
  XDG_DATA_HOME="$dir/data" "$program" --port "$port" --db "$dir/server.db" 2>"$dir/server.log" &
  server=$!
  for i in $(seq 50); do grep -q "pawsdrop-server: https://" "$dir/server.log" && break; sleep 0.1; done
  grep -q "pawsdrop-server: https://" "$dir/server.log" && break
  kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; server=
done
[ -n "$server" ] || { echo "the server did not start:"; cat "$dir/server.log"; exit 1; }
testssl --quiet --color 0 --warnings off --connect-timeout 5 --openssl-timeout 10 \
  "127.0.0.1:$port" >"$dir/scan.txt" 2>&1
bad=$(grep -E "NOT ok|VULNERABLE" "$dir/scan.txt" |
  grep -v -E "Chain of trust +NOT ok \(self signed\)|NOT ok -- neither CRL nor OCSP URI provided")
expected=("TLS 1.2    offered (OK)" "TLS 1.3    offered (OK)" "Has server cipher order?     yes (OK)"
  "Obsolete CBC ciphers (AES, ARIA etc.)         not offered" "TLS 1.1    not offered"
  "Secure Client-Initiated Renegotiation     not vulnerable (OK)")
missing=()
for line in "${expected[@]}"; do grep -qF "$line" "$dir/scan.txt" || missing+=("$line"); done
grep -E "NOT ok|VULNERABLE|Elliptic curves offered|Has server cipher order|Renegotiation" "$dir/scan.txt"
if [ -n "$bad" ] || [ ${#missing[@]} -gt 0 ]; then
  echo "--- testssl found:"; echo "$bad"; printf 'missing: %s\n' "${missing[@]}"
  cat "$dir/scan.txt"
  exit 1
fi
grep -q "Elliptic curves offered: *prime256v1 X25519 *$" "$dir/scan.txt" ||
  { echo "groups other than P-256 and X25519 offered"; exit 1; }
echo "TLS scan: nothing NOT ok or VULNERABLE but the self-signed chain"
