#!/usr/bin/python3
"""The line protocol through the real worker process, in normal mode."""
import json
import os
import select
import subprocess

import numpy as np

import cliptest
from cliptest import WorkerTestCase, worker_error


def failure(code, description):
    return {"ok": False, "error": worker_error(code, description)}


EMBED_TEXT = {"ok": False, "textBackend": "node",
              "error": "Core ML worker is image-only. Use Node OpenCLIP ORT (MobileCLIP2) or "
                       "Xenova (legacy) for text."}


class NormalMode(WorkerTestCase):
    def setUp(self):
        super().setUp()
        self.pack = self.tiny_pack()
        self.env = {"ORVEX_COREML_PACK_DIR": self.pack}

    def test_requests_and_replies(self):
        cases = [
            ('{"op":"ping"}', {"ok": True, "pong": True, "variant": "m2s2"}),
            ("[1,2]", failure(10, "bad json")),
            ("this is not json", failure(10, "bad json")),
            ('{"op":"ping"', failure(10, "bad json")),
            ('"ping"', failure(10, "bad json")),
            ('{"op":"embed_image"}', failure(11, "path required")),
            ('{"op":"embed_image","path":"  "}', failure(11, "path required")),
            ('{"op":"embed_image","path":"\\u3000\\n"}', failure(11, "path required")),
            ('{"op":"embed_image","path":7}', failure(11, "path required")),
            ('{"op":"embed_image","path":null}', failure(11, "path required")),
            ('{"op":"Ping"}', failure(12, "unknown op: Ping")),
            ('{"op":" ping"}', failure(12, "unknown op:  ping")),
            ("{}", failure(12, "unknown op: ")),
            ('{"op":7}', failure(12, "unknown op: 7")),
            ('{"op":"embed_text","text":"hi"}', EMBED_TEXT),
            ('  {"op":"ping"}\t', {"ok": True, "pong": True, "variant": "m2s2"}),
        ]
        run = self.run_worker([request for request, _ in cases], self.env)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(len(run.replies), len(cases))
        for (request, expected), reply in zip(cases, run.replies):
            self.assertEqual(reply, expected, request)

    def test_replies_are_compact_lines(self):
        run = self.run_worker(['{"op":"ping"}', "[1,2]", '{"op":"shutdown"}'], self.env)
        self.assertEqual(run.stdout,
                         '{"ok":true,"pong":true,"variant":"m2s2"}\n'
                         + json.dumps(failure(10, "bad json"), separators=(",", ":")) + "\n"
                         + '{"ok":true}\n')

    def test_blank_lines_get_no_reply(self):
        raw = b'\n   \n\t\r\n\r\n\xe3\x80\x80\n{"op":"ping"}\r\n\n'
        run = self.run_worker(raw, self.env)
        self.assertEqual(run.replies, [{"ok": True, "pong": True, "variant": "m2s2"}])

    def test_invalid_utf8_is_bad_json(self):
        run = self.run_worker(b'{"op":"\xff"}\n{"op":"ping"}\n', self.env)
        self.assertEqual(run.replies[0], failure(10, "bad json"))
        self.assertEqual(len(run.replies), 2)

    def test_shutdown_stops_reading(self):
        run = self.run_worker(['{"op":"ping"}', '{"op":"shutdown","path":1}', '{"op":"ping"}',
                               '{"op":"status"}'], self.env)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.lines[1:], ['{"ok":true}'])
        self.assertEqual(len(run.lines), 2)

    def test_end_of_input_without_shutdown(self):
        run = self.run_worker(b'{"op":"ping"}\n{"op":"ping"}', self.env)  # no final line feed
        self.assertEqual(run.returncode, 0)
        self.assertEqual(len(run.replies), 2)
        empty = self.run_worker(b"", self.env)
        self.assertEqual((empty.returncode, empty.stdout), (0, ""))

    def test_failed_image_requests_do_not_stop_the_worker(self):
        with open(self.path("notes.txt"), "w") as f:
            f.write("not an image")
        os.makedirs(self.path("folder.png"))
        run = self.run_worker([
            '{"op":"embed_image","path":"missing.png"}',
            '{"op":"embed_image","path":"notes.txt"}',
            '{"op":"embed_image","path":"folder.png"}',
            '{"op":"ping"}',
        ], self.env)
        missing, text, folder, ping = run.replies
        for reply in (missing, text, folder):
            self.assertEqual(set(reply), {"ok", "error"})
            self.assertIs(reply["ok"], False)
            self.assertNotIn("orvex-coreml-clip", reply["error"])
        self.assertIn("No such file or directory", missing["error"])
        self.assertIn("missing.png", missing["error"])
        self.assertIn("notes.txt", text["error"])
        self.assertIn("Is a directory", folder["error"])
        self.assertEqual(ping, {"ok": True, "pong": True, "variant": "m2s2"})

    def test_decoder_complaints_reach_the_log_as_prefixed_lines(self):
        image = cliptest.write_png(self.path("a.png"), np.zeros((8, 12, 3), np.uint8))
        with open(image, "rb") as f:
            png = f.read()
        with open(self.path("cut.png"), "wb") as f:
            f.write(png[:len(png) // 2])
        run = self.run_worker(['{"op":"embed_image","path":"cut.png"}',
                               '{"op":"embed_image","path":"a.png"}'], self.env)
        self.assertIs(run.replies[0]["ok"], False)
        self.assertIs(run.replies[1]["ok"], True)
        for line in run.log:
            self.assertTrue(line.startswith(cliptest.LOG), line)
        self.assertTrue(any(line.startswith(cliptest.LOG + "image decoder: libpng error: ")
                            for line in run.log), run.log)

    def test_path_with_a_nul_byte_names_no_file(self):
        cliptest.write_png(self.path("a.png"), np.zeros((8, 12, 3), np.uint8))
        run = self.run_worker(['{"op":"embed_image","path":"a.png\\u0000.txt"}'], self.env)
        expected = {"ok": False, "error": "cannot open image a.png\0.txt: Invalid argument"}
        self.assertEqual(run.replies, [expected])

    def test_each_reply_is_written_before_the_next_line_is_read(self):
        process = subprocess.Popen([cliptest.WORKER], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env={"PATH": "/usr/bin:/bin", "HOME": self.home,
                                        "XDG_CACHE_HOME": self.cache, **self.env})
        try:
            for _ in range(3):
                process.stdin.write(b'{"op":"ping"}\n')
                process.stdin.flush()
                ready, _, _ = select.select([process.stdout], [], [], 60)
                self.assertTrue(ready, "no reply while the input stays open")
                self.assertEqual(json.loads(process.stdout.readline())["pong"], True)
            process.stdin.write(b'{"op":"shutdown"}\n')
            process.stdin.flush()
            self.assertEqual(process.stdout.readline(), b'{"ok":true}\n')
            self.assertEqual(process.wait(timeout=60), 0)
        finally:
            if process.poll() is None:
                process.kill()
            process.stdin.close()
            process.stdout.close()
            process.stderr.close()


class StartUpFailureMode(WorkerTestCase):
    def test_every_request_but_shutdown_fails_with_the_boot_error(self):
        lines = ['{"op":"ping"}', '{"op":"status"}', '{"op":"embed_image","path":"a.png"}',
                 '{"op":"embed_text"}', "{}", "", "[1,2]", "not json", '{"op":"Shutdown"}',
                 '{"op":"shutdown"}', '{"op":"ping"}']
        run = self.run_worker(lines, {"ORVEX_COREML_CLIP_VARIANT": "s2"})
        self.assertEqual(run.returncode, 0)
        prefix = cliptest.LOG + "boot failed variant=s2: "
        self.assertTrue(run.log[-1].startswith(prefix))
        boot_error = run.log[-1][len(prefix):]
        failed = {"ok": False, "error": boot_error}
        self.assertEqual(run.replies, [failed] * 5 + [{"ok": False, "error": "bad json"}] * 2
                         + [failed, {"ok": True}])
        self.assertEqual(run.lines[5], '{"ok":false,"error":"bad json"}')

    def test_end_of_input_ends_the_failed_worker_too(self):
        run = self.run_worker(['{"op":"ping"}'], {"ORVEX_COREML_PACK_DIR": self.path("none")})
        self.assertEqual(run.returncode, 0)
        self.assertEqual(len(run.replies), 1)


if __name__ == "__main__":
    cliptest.main()
