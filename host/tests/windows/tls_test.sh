#!/usr/bin/env bash
# WinHTTP checks certificates with the system's TLS: a loopback HTTPS server (openssl s_server)
# with a self-signed certificate is refused. Windows reports that as 12175; Wine rejects the
# authority (12045, seen in its winhttp log) and reports 12157. Usage: tls_test.sh PROBE.exe
set -uo pipefail
probe=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl s_server -accept 127.0.0.1:0 -cert "$work/cert.pem" -key "$work/key.pem" -www \
  </dev/null >"$work/tls.out" 2>&1 &
pids+=($!)
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^ACCEPT 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/tls.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "FAIL: openssl s_server did not start" >&2; cat "$work/tls.out" >&2; exit 1; }

result=$(WINEDEBUG=-all,warn+winhttp wine "$probe" GET "https://127.0.0.1:$port/" \
         2>"$work/wine.log" | tr -d '\r')
case "$result" in
  "error WinHTTP: "*"(12175)" | "error WinHTTP: "*"(12157)") ;;
  *) echo "FAIL: an untrusted certificate gave: $result" >&2; exit 1 ;;
esac
if [[ "$result" == *"(12157)" ]] && ! grep -q "cert verify failed" "$work/wine.log"; then
  echo "FAIL: the secure channel failed, but not in the certificate check" >&2
  cat "$work/wine.log" >&2
  exit 1
fi
echo "untrusted certificate refused: $result"
