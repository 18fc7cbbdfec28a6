#!/usr/bin/env python3
"""Sealed containers and their tampered copies, written from the format and seal description
(docs/chain-seal.md) with Python's standard library and the `cryptography` package, not by
Kessvane. Run from this folder: python3 make_sealed.py

Writes owner.pub.pem and stranger.pub.pem (the signing keys' public halves; the private halves
are thrown away) and one container per case below. Every container's password is PASSWORD.
Most cases are sealed in format 1, as the first sealed containers were; the format2 ones in
format 2, whose message also carries a digest over the fields, each with its length."""
import base64
import hashlib
import hmac
import json
import lzma
import os

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

PASSWORD = b"seal pw"
MARKER = b"BLOCKCHAIN_DATA_START\n"
MEMBERS = ["timestamp", "data", "previous_hash", "operation_type", "file_hash", "user", "memo"]


def b64url(raw):
    return base64.urlsafe_b64encode(raw).rstrip(b"=").decode()


def new_key():
    return rsa.generate_private_key(public_exponent=65537, key_size=2048)


def public_pem(key):
    return key.public_key().public_bytes(serialization.Encoding.PEM,
                                         serialization.PublicFormat.SubjectPublicKeyInfo)


def fingerprint(key):
    # Over the PEM text as Kessvane exports a public key: without the last line feed.
    return hashlib.sha256(public_pem(key).rstrip(b"\n")).hexdigest()


def block_hash(block):
    return hashlib.sha256(b"".join(block[m].encode() for m in MEMBERS)).hexdigest()


def fields_digest(block):
    """SHA-256 over the seven fields, each as its UTF-8 length in decimal, ':' and its bytes."""
    encoded = b"".join(str(len(v)).encode() + b":" + v
                       for v in (block[m].encode() for m in MEMBERS))
    return hashlib.sha256(encoded).hexdigest()


def seal_message(fmt, cid, position, block, fpr):
    fields = [cid, str(position), block["hash"]]
    if fmt != 1:
        fields.append(fields_digest(block))
    fields += [block["file_hash"], fpr]
    return (f"kessvane chain seal {fmt}\n" + "".join(f + "\n" for f in fields)).encode()


class Container:
    """One container: its encrypted part, its key, its identity and its chain."""

    def __init__(self, plaintext, container_id=None, fmt=1):
        self.fmt = fmt
        salt, nonce = os.urandom(16), os.urandom(12)
        self.key = hashlib.pbkdf2_hmac("sha1", PASSWORD, salt, 100000, 32)
        sealed = AESGCM(self.key).encrypt(nonce, plaintext, None)
        self.part = salt + nonce + sealed
        self.digest = hashlib.sha256(sealed[:-16]).hexdigest()
        self.id = container_id or b64url(os.urandom(16))
        self.chain = []

    def tag_key(self):
        return hmac.new(self.key, b"kessvane chain seal tag key 1\n" + self.id.encode(),
                        hashlib.sha256).digest()

    def append(self, operation, memo, when, signer=None, tag_key=None):
        block = {"timestamp": when, "data": self.digest,
                 "previous_hash": self.chain[-1]["hash"] if self.chain else "0",
                 "operation_type": operation, "file_hash": self.digest, "user": "alice",
                 "memo": memo}
        block["hash"] = block_hash(block)
        self.chain.append(block)
        self.seal(len(self.chain) - 1, signer, tag_key)

    def seal(self, position, signer=None, tag_key=None, container_id=None):
        block = self.chain[position]
        cid = container_id or self.id
        fpr = fingerprint(signer) if signer else ""
        message = seal_message(self.fmt, cid, position, block, fpr)
        signature = signer.sign(message, padding.PSS(mgf=padding.MGF1(hashes.SHA256()),
                                                      salt_length=32),
                                hashes.SHA256()) if signer else b""
        tag = hmac.new(tag_key or self.tag_key(), message, hashlib.sha256).digest()[:16]
        block["seal"] = ".".join([str(self.fmt), cid, str(position), fpr, b64url(signature),
                                  b64url(tag)])

    def rehash_from(self, position):
        """What someone rewriting the history does: every hash from `position` on recomputed."""
        for i in range(position, len(self.chain)):
            if i > 0:
                self.chain[i]["previous_hash"] = self.chain[i - 1]["hash"]
            self.chain[i]["hash"] = block_hash(self.chain[i])

    def write(self, name, chain=None):
        text = json.dumps(self.chain if chain is None else chain, indent=2, ensure_ascii=True)
        payload = self.part + MARKER + text.encode()
        with open(name, "wb") as f:
            f.write(lzma.compress(payload, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC64))


def copy_chain(chain):
    return json.loads(json.dumps(chain))


def main():
    owner, stranger = new_key(), new_key()
    with open("owner.pub.pem", "wb") as f:
        f.write(public_pem(owner))
    with open("stranger.pub.pem", "wb") as f:
        f.write(public_pem(stranger))
    text = b"the sealed history of one file\n" * 20

    base = Container(text)
    base.append("Encrypt", "first", "2026-12-01 09:00:00.000001+00:00", owner)
    base.append("Decrypt", "read once", "2026-12-02 09:00:00.000002+00:00", owner)
    base.write("older.txt.vqel")  # the file as it was before its last decryption
    base.append("Decrypt", "read twice", "2026-12-03 09:00:00.000003+00:00", owner)
    base.write("sealed.txt.vqel")
    original = copy_chain(base.chain)

    base.chain = copy_chain(original)
    base.chain[1]["memo"] = "never read"
    base.rehash_from(1)
    base.write("memo_rewritten.txt.vqel")

    base.write("first_removed.txt.vqel", original[1:])
    base.write("middle_removed.txt.vqel", [original[0], original[2]])
    base.write("swapped.txt.vqel", [original[0], original[2], original[1]])
    base.write("truncated.txt.vqel", original[:2])

    # The same history laid over another ciphertext of the same password.
    other = Container(b"another file entirely\n")
    other.write("spliced.txt.vqel", original)

    # A block appended by someone holding the password and a key nobody trusts.
    base.chain = copy_chain(original)
    base.append("Decrypt", "stranger", "2026-12-04 09:00:00.000004+00:00", stranger)
    base.write("stranger.txt.vqel")

    # A block appended by someone without the password: its tag is under a key of their own.
    base.chain = copy_chain(original)
    base.append("Decrypt", "no password", "2026-12-04 09:00:00.000005+00:00", None,
                tag_key=os.urandom(32))
    base.write("appended_without_password.txt.vqel")

    # A seal taken from another container, with that container's identity, onto block 2.
    foreign = Container(text)
    base.chain = copy_chain(original)
    base.seal(2, owner, tag_key=foreign.tag_key(), container_id=foreign.id)
    base.write("seal_copied.txt.vqel")

    # Characters moved from a memo into the user before it: the block hash, which joins the
    # fields with nothing between them, stays; a format 2 seal does not, a format 1 seal does.
    for fmt, name in [(2, "boundary_moved.txt.vqel"), (1, "boundary_moved_format1.txt.vqel")]:
        moved = Container(text, fmt=fmt)
        moved.append("Encrypt", "first", "2026-12-01 09:00:00.000001+00:00", owner)
        moved.append("Decrypt", "-admin: approved", "2026-12-02 09:00:00.000002+00:00", owner)
        moved.append("Decrypt", "read twice", "2026-12-03 09:00:00.000003+00:00", owner)
        if fmt == 2:
            moved.write("format2.txt.vqel")
        moved.chain[1]["user"] += "-admin"
        moved.chain[1]["memo"] = moved.chain[1]["memo"][len("-admin"):]
        assert block_hash(moved.chain[1]) == moved.chain[1]["hash"]
        moved.write(name)


if __name__ == "__main__":
    main()
