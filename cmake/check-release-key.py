#!/usr/bin/env python3
# Whether the release key given to the build is one to trust: standard Base64 of 32 bytes that
# are the canonical encoding of an Ed25519 point whose order is not small. A small-order key
# (the identity, for one) accepts signatures anyone can make; y of p or more spells such a key
# a second way. Exit status 0 when the key is good, 1 (with the reason) when not.
import base64
import binascii
import sys

P = 2**255 - 19
D = (-121665 * pow(121666, P - 2, P)) % P


def reason(text):
    try:
        raw = base64.b64decode(text, validate=True)
    except (binascii.Error, ValueError):
        return "is not standard Base64"
    if len(raw) != 32:
        return "is not 32 bytes"
    value = int.from_bytes(raw, "little")
    x_odd = value >> 255
    y = value & ((1 << 255) - 1)
    if y >= P:
        return "is not canonical (y is p or more)"
    xx = (y * y - 1) * pow(D * y * y + 1, P - 2, P) % P
    x = pow(xx, (P + 3) // 8, P)
    if x * x % P != xx:
        x = x * pow(2, (P - 1) // 4, P) % P
        if x * x % P != xx:
            return "is not a point of the curve"
    if x == 0 and x_odd:
        return "is not canonical (negative zero)"
    if (x & 1) != x_odd:
        x = P - x
    for _ in range(3):
        t = D * x * x * y * y % P
        x, y = (2 * x * y) * pow(1 + t, P - 2, P) % P, (y * y + x * x) * pow(1 - t, P - 2, P) % P
    if x == 0 and y == 1:
        return "is a point of small order"
    return None


if __name__ == "__main__":
    why = reason(sys.argv[1] if len(sys.argv) > 1 else "")
    if why:
        print("the release key " + why, file=sys.stderr)
        sys.exit(1)
