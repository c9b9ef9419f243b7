#!/bin/sh
# Fails where the code that derives and checks keys compares a secret in time
# that depends on where it differs: memcmp, strcmp and their kin anywhere in
# it, and ==, != or std::equal over a key, a hash or a password. Such compares
# go through platform::crypto::EqualInConstantTime, whose own code (the
# Crypto.cpp of each backend) may use no library compare but CRYPTO_memcmp,
# nor compare bytes one by one with == or !=, which can stop at the first
# difference.
# The code checked: the verifier, the backends' crypto, and any file of src/
# that derives or decodes a key.
set -eu
cd "$(dirname "$0")/.."

keyed=$({
  echo src/password/Verifier.cpp
  grep -rlE '(crypto::Pbkdf2Sha256|verifier::(Derive|Decode))\(' src --include='*.cpp'
} | sort -u)
crypto=$(ls src/platform/*/Crypto.cpp)

# What names a secret; its size or emptiness is no secret.
secret='(key|keys|derived|digest|hash|typed|password|secret|stored)'
member='(\s*(\.|->)\s*(bytes|data\(\)|key|value\(\)))*'
notSize='(?!\s*(\.|->)\s*(size|empty|length)\b)'
libraryCompare='(?<![\w])(std::)?(memcmp|bcmp|strn?cmp|strcasecmp|wcsn?cmp|lstrcmpi?W?|CompareStringW?)\s*\('
rangeCompare='\bstd::(ranges::)?(equal|mismatch|lexicographical_compare)\s*\('
byteCompare='\]\s*[!=]=|[!=]=\s*\w+\s*\['
onSecret="(\\b$secret\\b$member\\s*[!=]=(?!=))|([!=]=\\s*[*&]?\\s*(\\w+\\s*(\\.|->)\\s*)*$secret\\b$notSize)|($rangeCompare.*\\b$secret\\b)|(\\b$secret\\b$member\\s*(\\.|->)\\s*compare\\s*\\()"

found=""
check() {  # file, pattern
  # Comments are dropped: they may name what they warn against.
  hits=$(sed 's://.*$::' "$1" | grep -nP "$2" || true)
  if [ -n "$hits" ]; then
    found="$found$(printf '%s\n' "$hits" | sed "s|^|$1:|")
"
  fi
}
for file in $keyed $crypto; do
  check "$file" "$libraryCompare|$onSecret"
done
for file in $crypto; do
  check "$file" "$rangeCompare|$byteCompare"
done

if [ -n "$found" ]; then
  printf '%s' "$found" | sort -u
  echo "check-secrets: compare secrets with platform::crypto::EqualInConstantTime" >&2
  exit 1
fi
