#!/usr/bin/env python3
"""The publisher's nginx rules (docs/nginx/tarnpro-downloads.conf) served by a
real nginx on loopback, behind an http block like a stock nginx.conf with
compression on: what each published file tells caches, and resuming by range
with If-Range across a republication.

    nginx_downloads_test.py WORK
"""
import http.client
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from nginx_server import NginxServer  # noqa: E402

WORK = None
NO_CACHE = "no-cache"
LONG = "public, max-age=31536000, immutable"
ARCHIVE = "/downloads/tarnpro/TarnProSis_1.1.0.61.zip"

# Path below the root -> content.
PUBLISHED = {
    "downloads/tarnpro/versao.txt": b"TarnProSis=1.1.0.61\r\n" * 40,
    "downloads/tarnpro/release.txt": b"serie 7\n" * 40,
    "downloads/tarnpro/release.txt.minisig": b"untrusted comment: x\n" * 10,
    "downloads/tarnpro/TarnProSis_1.1.0.61.zip": bytes(range(256)) * 400,
    "downloads/tarnpro/TarnProSis_1.1.0.61.zip.minisig": b"untrusted comment: y\n" * 10,
    "downloads/tarnpro/TarnProSis_1.1.0.59_1.1.0.61.delta": b"TarnPro delta 1\n" + bytes(3000),
    "downloads/firebird/win64/fbclient.dll": b"MZ" + bytes(5000),
    "downloads/firebird/win64/fbclient.dll.minisig": b"untrusted comment: z\n" * 10,
    "downloads/sqlite/win64/sqlite3.def": b"EXPORTS\r\nsqlite3_open\r\n" * 40,
    "downloads/.tarnpro-publish/good/plan.txt": b"TarnPro publication 1\r\n",
}


def write(root, name, data):
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".novo"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)  # as tarnpro-publish replaces a file


class PublishedFolder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = os.path.join(WORK, "root")
        shutil.rmtree(cls.root, ignore_errors=True)
        for name, data in PUBLISHED.items():
            write(cls.root, name, data)
        # As in Debian's nginx.conf, and wider: the rules must turn it off.
        cls.nginx = NginxServer(os.path.join(WORK, "nginx"), [cls.root],
                                http_directives="gzip on; gzip_types *; gzip_min_length 1;")
        cls.nginx.start()

    @classmethod
    def tearDownClass(cls):
        cls.nginx.stop()

    def get(self, path, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.nginx.ports[0], timeout=10)
        try:
            connection.request("GET", path, headers=dict({"Accept-Encoding": "gzip"},
                                                         **(headers or {})))
            response = connection.getresponse()
            return response.status, response.headers, response.read()
        finally:
            connection.close()

    def test_what_each_file_tells_caches(self):
        cases = [
            ("/downloads/tarnpro/versao.txt", 200, NO_CACHE),
            ("/downloads/tarnpro/release.txt", 200, NO_CACHE),
            ("/downloads/tarnpro/release.txt.minisig", 200, NO_CACHE),
            (ARCHIVE, 200, LONG),
            (ARCHIVE + ".minisig", 200, LONG),
            ("/downloads/tarnpro/TarnProSis_1.1.0.59_1.1.0.61.delta", 200, LONG),
            ("/downloads/firebird/win64/fbclient.dll", 200, NO_CACHE),
            ("/downloads/firebird/win64/fbclient.dll.minisig", 200, NO_CACHE),
            ("/downloads/sqlite/win64/sqlite3.def", 200, NO_CACHE),
            # Not there yet: asked again next time, above all an archive.
            ("/downloads/tarnpro/versao-nova.txt", 404, NO_CACHE),
            ("/downloads/tarnpro/TarnProSis_1.1.0.62.zip", 404, None),
            ("/downloads/tarnpro/TarnProSis_1.1.0.61_1.1.0.62.delta", 404, None),
        ]
        for path, status, cache_control in cases:
            with self.subTest(path=path):
                got_status, headers, body = self.get(path)
                self.assertEqual(got_status, status)
                self.assertEqual(headers.get("Cache-Control"), cache_control)
                if status == 200:
                    # The bytes as published: signed, and resumable by range.
                    self.assertIsNone(headers.get("Content-Encoding"))
                    self.assertEqual(body, PUBLISHED[path[1:]])
                    self.assertTrue(headers.get("ETag"))
        # The publisher's staging area is the publisher's alone.
        self.assertEqual(self.get("/downloads/.tarnpro-publish/good/plan.txt")[0], 404)

    def test_a_cut_transfer_resumes_only_while_the_file_is_the_same(self):
        whole = PUBLISHED[ARCHIVE[1:]]
        status, headers, _ = self.get(ARCHIVE)
        self.assertEqual(status, 200)
        etag = headers["ETag"]

        status, headers, body = self.get(ARCHIVE, {"Range": "bytes=40000-", "If-Range": etag})
        self.assertEqual(status, 206)
        self.assertEqual(headers["Content-Range"], "bytes 40000-%d/%d" % (len(whole) - 1, len(whole)))
        self.assertEqual(body, whole[40000:])

        # Replaced meanwhile (only a mistaken publication can do this to an
        # archive, but the manifest and the dependency files change names
        # never): the range is refused and the new file comes whole.
        replaced = whole[::-1] + b"!"
        write(self.root, ARCHIVE[1:], replaced)
        try:
            status, headers, body = self.get(ARCHIVE, {"Range": "bytes=40000-", "If-Range": etag})
            self.assertEqual(status, 200)
            self.assertNotEqual(headers["ETag"], etag)
            self.assertEqual(body, replaced)
        finally:
            write(self.root, ARCHIVE[1:], whole)

    def test_a_revalidation_of_an_unchanged_manifest_is_small(self):
        path = "/downloads/tarnpro/versao.txt"
        _, headers, _ = self.get(path)
        status, headers, body = self.get(path, {"If-None-Match": headers["ETag"]})
        self.assertEqual(status, 304)
        self.assertEqual(body, b"")
        self.assertEqual(headers.get("Cache-Control"), NO_CACHE)


if __name__ == "__main__":
    WORK = os.path.abspath(sys.argv.pop(1))
    unittest.main()
