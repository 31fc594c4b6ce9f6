#!/usr/bin/python3
"""Model loading through the real worker: compiled-copy reuse, compiling, cache
locations, start-up failures and the pack's metadata."""
import json
import os
import shutil
import subprocess
import unittest

import cliptest
from cliptest import COMPILED, COMPILED_MODEL, LOG, PACKAGE, WorkerTestCase, ready_log, worker_error

PING = '{"op":"ping"}'
STATUS = '{"op":"status"}'


class PackageAndCompiledCopies(WorkerTestCase):
    def test_first_start_compiles_once_and_later_starts_reuse_the_sibling(self):
        pack = self.tiny_pack()
        first = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})
        self.assertEqual(first.log, [LOG + "compiling " + PACKAGE + " \u2026"] + ready_log(pack))
        self.assertEqual(first.replies, [{"ok": True, "pong": True, "variant": "m2s2"}])
        cached = os.path.join(self.cache, "Orvex", "coreml-compiled", COMPILED)
        sibling = os.path.join(pack, COMPILED)
        for copy in (cached, sibling):
            self.assertTrue(os.path.isfile(os.path.join(copy, "compiled.json")), copy)
            self.assertTrue(os.path.isfile(os.path.join(copy, COMPILED_MODEL)), copy)

        # The sibling copy is found first; removing the cache copy proves it is used.
        shutil.rmtree(cached)
        second = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})
        self.assertEqual(second.log, ready_log(pack))
        self.assertEqual(second.replies, first.replies)
        self.assertFalse(os.path.exists(cached))

    def test_cache_copy_is_used_when_there_is_no_sibling(self):
        pack = self.tiny_pack()
        self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})
        shutil.rmtree(os.path.join(pack, COMPILED))
        again = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})
        self.assertEqual(again.log, ready_log(pack))
        # Loading from the cache does not put a sibling back: only compiling does.
        self.assertFalse(os.path.exists(os.path.join(pack, COMPILED)))

    def test_data_dir_holds_the_pack_and_the_cache_copy(self):
        data = self.path("data")
        self.tiny_pack(os.path.join("data", "models", "coreml", "mobileclip2-s2"))
        run = self.run_worker([PING], {"ORVEX_DATA_DIR": data})
        pack = os.path.join(data, "models", "coreml", "mobileclip2-s2")
        self.assertEqual(run.log[-3:], ready_log(pack))
        self.assertTrue(os.path.isdir(os.path.join(data, "models", "coreml-compiled", COMPILED)))
        self.assertFalse(os.path.exists(self.cache))

    def test_pack_holding_only_the_compiled_model_loads_it_directly(self):
        built = self.tiny_pack("built")
        self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": built})
        shutil.rmtree(self.cache)
        only = self.path("only")
        os.makedirs(only)
        shutil.copytree(os.path.join(built, COMPILED), os.path.join(only, COMPILED))
        shutil.copy(os.path.join(built, "metadata.json"), only)
        run = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": only})
        self.assertEqual(run.log, ready_log(only))
        self.assertEqual(sorted(os.listdir(only)), [COMPILED, "metadata.json"])
        self.assertFalse(os.path.exists(self.cache))

    def test_corrupt_copies_are_reported_and_replaced_by_a_fresh_compile(self):
        pack = self.tiny_pack()
        self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})
        sibling = os.path.join(pack, COMPILED)
        cached = os.path.join(self.cache, "Orvex", "coreml-compiled", COMPILED)
        with open(os.path.join(sibling, COMPILED_MODEL), "wb") as f:
            f.write(b"not a model")
        # A cache copy left by another runtime version.
        description_path = os.path.join(cached, "compiled.json")
        with open(description_path) as f:
            description = json.load(f)
        description["runtime"] = "ONNX Runtime 0.0.1"
        with open(description_path, "w") as f:
            json.dump(description, f)

        run = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})
        self.assertEqual(len(run.log), 6, run.log)
        self.assertTrue(run.log[0].startswith(LOG + "mlmodelc load failed (" + COMPILED + "): "),
                        run.log[0])
        self.assertTrue(run.log[1].startswith(LOG + "mlmodelc load failed (" + COMPILED + "): "),
                        run.log[1])
        self.assertIn("ONNX Runtime 0.0.1", run.log[1])
        self.assertEqual(run.log[2:], [LOG + "compiling " + PACKAGE + " \u2026"] + ready_log(pack))
        self.assertEqual(run.replies, [{"ok": True, "pong": True, "variant": "m2s2"}])
        with open(description_path) as f:
            self.assertNotEqual(json.load(f)["runtime"], "ONNX Runtime 0.0.1")
        # The existing sibling is left as it is; the next start reports it and uses the cache.
        after = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})
        self.assertEqual(len(after.log), 4, after.log)
        self.assertTrue(after.log[0].startswith(LOG + "mlmodelc load failed (" + COMPILED + ")"))
        self.assertEqual(after.log[1:], ready_log(pack))

    def test_copy_optimized_for_another_processor_is_recompiled(self):
        pack = self.tiny_pack()
        self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})
        shutil.rmtree(os.path.join(self.cache, "Orvex"))
        description_path = os.path.join(pack, COMPILED, "compiled.json")
        with open(description_path) as f:
            description = json.load(f)
        description["processor"] = "x86_64 sse4.1"
        with open(description_path, "w") as f:
            json.dump(description, f)
        run = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})
        self.assertEqual(len(run.log), 5, run.log)
        self.assertTrue(run.log[0].startswith(LOG + "mlmodelc load failed (" + COMPILED + "): "))
        self.assertIn('compiled for the processor "x86_64 sse4.1"', run.log[0])
        self.assertEqual(run.log[1], LOG + "compiling " + PACKAGE + " \u2026")
        self.assertEqual(run.replies, [{"ok": True, "pong": True, "variant": "m2s2"}])

    def test_copy_compiled_from_another_model_of_the_same_name_is_not_used(self):
        first = self.tiny_pack("first", channels=4)
        self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": first})
        # Same package name, another model: the shared cache copy must not stand in for it.
        second = self.tiny_pack("second", channels=6)
        image = cliptest.write_png(self.path("a.png"), cliptest.np.full((8, 12, 3), 200))
        run = self.run_worker(['{"op":"embed_image","path":"%s"}' % image],
                              {"ORVEX_COREML_PACK_DIR": second})
        self.assertEqual(len(run.log), 5, run.log)
        self.assertTrue(run.log[0].startswith(LOG + "mlmodelc load failed (" + COMPILED + "): "))
        self.assertEqual(run.log[1], LOG + "compiling " + PACKAGE + " \u2026")
        self.assertEqual(run.replies[0]["dim"], 6)

    def test_package_changes_are_noticed_and_a_moved_pack_keeps_its_compiled_copy(self):
        pack = self.tiny_pack()
        self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})
        shutil.rmtree(self.cache)
        # Copied elsewhere, the package files are new files with the same bytes: the copy
        # made from them still loads, without compiling.
        moved = self.path("moved")
        shutil.copytree(pack, moved)
        run = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": moved})
        self.assertEqual(run.log, ready_log(moved))
        # Rewritten in place to the same size, the package is another model.
        description = os.path.join(moved, PACKAGE, "package.json")
        with open(description) as f:
            text = f.read()
        with open(description, "w") as f:
            f.write(text.rstrip("\n") + " ")
        run = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": moved})
        self.assertEqual(len(run.log), 5, run.log)
        self.assertEqual(run.log[0], LOG + "mlmodelc load failed (" + COMPILED + "): "
                         + os.path.join(moved, COMPILED, "compiled.json")
                         + ": compiled from another version of " + os.path.join(moved, PACKAGE))
        self.assertEqual(run.log[1], LOG + "compiling " + PACKAGE + " \u2026")

    def test_copy_made_by_an_older_worker_is_recompiled(self):
        pack = self.tiny_pack()
        self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})
        shutil.rmtree(self.cache)
        description_path = os.path.join(pack, COMPILED, "compiled.json")
        with open(description_path) as f:
            description = json.load(f)
        description["model"] = "model.onnx"
        with open(description_path, "w") as f:
            json.dump(description, f)
        run = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})
        self.assertEqual(run.log[0], LOG + "mlmodelc load failed (" + COMPILED + "): "
                         + description_path + ": the compiled model is model.onnx, not model.ort "
                         "(made by an older version of this worker)")
        self.assertEqual(run.log[1:], [LOG + "compiling " + PACKAGE + " \u2026"]
                         + ready_log(pack))

    def test_package_loaded_as_compiled_model_fails(self):
        # A pack whose only model file is a package named like a compiled model.
        pack = self.tiny_pack()
        os.rename(os.path.join(pack, PACKAGE), os.path.join(pack, COMPILED))
        os.remove(os.path.join(pack, "metadata.json"))
        with open(os.path.join(pack, "metadata.json"), "w") as f:
            f.write("{}")
        run = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})
        self.assertEqual(len(run.log), 1)
        self.assertTrue(run.log[0].startswith(LOG + "boot failed variant=m2s2: "), run.log)
        self.assertIn("compiled.json", run.log[0])


class StartUpFailures(WorkerTestCase):
    def boot_error(self, run):
        """Returns the error text of the boot-failed line, which must end the log."""
        prefix = LOG + "boot failed variant="
        self.assertTrue(run.log and run.log[-1].startswith(prefix), run.log)
        self.assertFalse(any(" ready " in line for line in run.log), run.log)
        return run.log[-1].split(": ", 1)[1]

    def test_missing_model_names_both_paths_and_fails_every_request(self):
        pack = self.path("pack")
        os.makedirs(pack)
        with open(os.path.join(pack, "metadata.json"), "w") as f:
            f.write('{"imagePackage":"Gone.mlpackage"}')
        run = self.run_worker([PING, STATUS, '{"op":"embed_text"}', "[1,2]", "", "nonsense",
                               '{"op":"shutdown"}', PING],
                              {"ORVEX_COREML_PACK_DIR": pack, "ORVEX_COREML_CLIP_VARIANT": "s3"})
        error = worker_error(1, "missing %s/Gone.mlpackage or %s/Gone.mlmodelc" % (pack, pack))
        self.assertEqual(run.log, [LOG + "boot failed variant=s3: " + error])
        failed = json.dumps({"ok": False, "error": error}, separators=(",", ":"))
        self.assertEqual(run.lines, [failed, failed, failed, '{"ok":false,"error":"bad json"}',
                                     '{"ok":false,"error":"bad json"}', '{"ok":true}'])
        self.assertEqual(run.returncode, 0)

    def test_no_pack_anywhere_uses_the_first_candidate_and_logs_every_place_looked_at(self):
        tail = os.path.join("models", "coreml", "mobileclip2-s2")
        os.makedirs(self.path(tail))  # a directory without metadata.json
        bundled = self.path("bundled")
        os.makedirs(os.path.join(bundled, "coreml"))
        with open(os.path.join(bundled, "coreml", "mobileclip2-s2"), "w"):
            pass  # a file where a directory belongs
        nowhere = self.path("nowhere")
        run = self.run_worker([STATUS], {"ORVEX_COREML_PACK_DIR": nowhere,
                                         "ORVEX_BUNDLED_MODELS_DIR": bundled}, cwd=self.dir)
        first = os.path.join(self.dir, ".data", tail)
        error = self.boot_error(run)
        self.assertIn(os.path.join(first, "metadata.json"), error)
        self.assertEqual(run.replies, [{"ok": False, "error": error}])
        # The first and third candidates are the same directory: it is listed once.
        self.assertEqual(run.log[:-1], [
            LOG + "ignoring ORVEX_COREML_PACK_DIR=%s: no such directory" % nowhere,
            LOG + "no model pack in %s (ORVEX_COREML_PACK_DIR): no such directory" % nowhere,
            LOG + "no model pack in %s: no such directory" % first,
            LOG + "no model pack in %s: no metadata.json in it" % self.path(tail),
            LOG + "no model pack in %s: not a directory"
            % os.path.join(bundled, "coreml", "mobileclip2-s2"),
            LOG + "no model pack in %s: no such directory" % os.path.join(bundled, tail)])

    def test_unusable_pack_dir_setting_is_logged_before_the_default_pack_loads(self):
        pack = self.tiny_pack(os.path.join("models", "coreml", "mobileclip2-s2"))
        empty = self.path("empty")
        os.makedirs(empty)
        run = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": empty})
        self.assertEqual(run.log[0], LOG + "ignoring ORVEX_COREML_PACK_DIR=%s: no metadata.json "
                         "in it" % empty)
        self.assertEqual(run.log[-3:], ready_log(pack))

    def test_model_errors(self):
        cases = [
            ("flat", {"kind": "flat"}, (), worker_error(2, "no image input on model")),
            ("dynamic", {"kind": "dynamic"}, (), worker_error(3, "missing imageConstraint")),
        ]
        for name, model_options, pack_options, expected in cases:
            with self.subTest(name):
                pack = self.tiny_pack(name, *pack_options, **model_options)
                run = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})
                self.assertEqual(self.boot_error(run), expected)
                self.assertEqual(run.replies, [{"ok": False, "error": expected}])

    def test_model_without_outputs(self):
        pack = self.tiny_pack()
        description_path = os.path.join(pack, PACKAGE, "package.json")
        with open(description_path) as f:
            description = json.load(f)
        description["outputs"] = []
        with open(description_path, "w") as f:
            json.dump(description, f)
        run = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})
        self.assertEqual(run.log[-1], LOG + "boot failed variant=m2s2: "
                         + worker_error(4, "no model outputs"))

    def test_broken_package_fails_to_compile(self):
        pack = self.tiny_pack()
        with open(os.path.join(pack, PACKAGE, "model.onnx"), "wb") as f:
            f.write(b"\x08\x01garbage")
        run = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})
        self.assertEqual(run.log[0], LOG + "compiling " + PACKAGE + " \u2026")
        self.boot_error(run)
        self.assertEqual(len(run.log), 2)
        self.assertFalse(os.path.exists(os.path.join(pack, COMPILED)))
        self.assertFalse(os.path.exists(os.path.join(self.cache, "Orvex")))

    def test_metadata_problems_name_the_file_and_what_is_wrong(self):
        cases = [
            ('{"dim":"512"}', 'the member "dim" is not an integer'),
            ('{"imageSize":1.5}', 'the member "imageSize" is not an integer'),
            ('{"algo":7}', 'the member "algo" is not a string'),
            ('["not an object"]', "not a JSON object (the pack's metadata is one)"),
            ("{", "not valid JSON: it ends before the document does"),
            ('{"dim": 512,\n "algo": x}', "not valid JSON: unexpected text at line 2, column 10"),
            (" \n", "not valid JSON: it is empty"),
        ]
        pack = self.tiny_pack()
        metadata = os.path.join(pack, "metadata.json")
        for text, problem in cases:
            with self.subTest(text):
                with open(metadata, "w") as f:
                    f.write(text)
                run = self.run_worker([STATUS], {"ORVEX_COREML_PACK_DIR": pack})
                error = self.boot_error(run)
                self.assertEqual(error, metadata + ": " + problem)
                self.assertEqual(run.replies, [{"ok": False, "error": error}])


class SettingsAndCommandLine(WorkerTestCase):
    def threads_at_ready(self, env):
        """Starts the worker; returns its log up to the ready line and its thread count then."""
        worker = subprocess.Popen([cliptest.WORKER], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  env=dict(env, PATH="/usr/bin:/bin", HOME=self.home,
                                           XDG_CACHE_HOME=self.cache))
        try:
            log = []
            for line in worker.stderr:
                log.append(line.decode().rstrip("\n"))
                if " ready " in log[-1]:
                    break
            with open("/proc/%d/status" % worker.pid) as status:
                threads = next(int(line.split()[1]) for line in status
                               if line.startswith("Threads:"))
            worker.communicate(b'{"op":"shutdown"}\n', timeout=60)
        finally:
            if worker.poll() is None:
                worker.kill()
                worker.wait()
        return log, threads

    def test_thread_setting(self):
        pack = self.tiny_pack()
        env = {"ORVEX_COREML_PACK_DIR": pack}
        self.run_worker([PING], env)  # compiles
        one_log, one = self.threads_at_ready(dict(env, ORVEX_COREML_CLIP_THREADS="1"))
        three_log, three = self.threads_at_ready(dict(env, ORVEX_COREML_CLIP_THREADS=" 3 "))
        self.assertEqual(one_log[-2], LOG + "threads: 1 (ORVEX_COREML_CLIP_THREADS)")
        self.assertEqual(three_log[-2], LOG + "threads: 3 (ORVEX_COREML_CLIP_THREADS)")
        # The model's thread pool: the calling thread and two more.
        self.assertEqual(three - one, 2)
        for setting in ("0", "257", "two", "-1"):
            with self.subTest(setting=setting):
                run = self.run_worker([PING], dict(env, ORVEX_COREML_CLIP_THREADS=setting))
                self.assertEqual(run.log, [LOG + "ignoring ORVEX_COREML_CLIP_THREADS=%s: not a "
                                           "whole number from 1 to 256" % setting]
                                 + ready_log(pack))

    def test_unknown_variant_is_logged(self):
        pack = self.tiny_pack()
        for variable in ("ORVEX_COREML_CLIP_VARIANT", "ORVEX_VISUAL_CLIP_TIER"):
            with self.subTest(variable):
                run = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack, variable: " Large "})
                self.assertEqual(run.log[0], LOG + "unknown variant %s=Large: using m2s2 (the "
                                 "variants are s3, m2s2 and s2)" % variable)
                self.assertEqual(run.log[-3:], ready_log(pack))

    def test_help_and_version_answer_without_loading_or_reading(self):
        def ask(*args):
            # Standard input stays open: a worker that waited on it would time out.
            worker = subprocess.Popen([cliptest.WORKER, *args], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      env={"PATH": "/usr/bin:/bin", "HOME": self.home,
                                           "ORVEX_COREML_PACK_DIR": self.path("none")})
            try:
                out, err = worker.communicate(timeout=60)
            finally:
                worker.stdin.close()
            return worker.returncode, out.decode(), err.decode()

        status, out, err = ask("--version")
        self.assertEqual((status, err), (0, ""))
        self.assertRegex(out, r"^orvex-coreml-clip \d+\.\d+\.\d+ \(ONNX Runtime \d[\d.]*\)\n$")
        status, out, err = ask("--help")
        self.assertEqual((status, err), (0, ""))
        for word in ("ping", "status", "embed_image", "embed_text", "shutdown",
                     "ORVEX_COREML_CLIP_VARIANT", "ORVEX_VISUAL_CLIP_TIER", "ORVEX_COREML_PACK_DIR",
                     "ORVEX_REPO_ROOT", "ORVEX_DATA_DIR", "ORVEX_BUNDLED_MODELS_DIR",
                     "ORVEX_IMAGE_MAX_PIXELS", "ORVEX_COREML_CLIP_THREADS"):
            self.assertIn(word, out)
        # The short forms people type for these (as jq and ripgrep take them).
        for short, long in (("-h", "--help"), ("-V", "--version")):
            with self.subTest(short):
                self.assertEqual(ask(short), ask(long))
        for args, wrong in ((["--bogus"], "--bogus"), (["--help", "x"], "x"), (["-"], "-"),
                            (["-V", "-h"], "-h"), (["-H"], "-H"), (["-v"], "-v")):
            with self.subTest(args):
                status, out, err = ask(*args)
                self.assertEqual((status, out), (2, ""))
                self.assertEqual(err, "orvex-coreml-clip: unknown argument '%s': it reads "
                                 "requests from standard input and takes no arguments but "
                                 "--help or --version\n" % wrong)


class HugePages(WorkerTestCase):
    """The memory the model is laid out in: ORVEX_HUGE_PAGES, and the restart that gets it."""

    def start(self, env):
        """Starts the worker and waits for its ready line; returns its exit status, the
        environment block it was started with last, its AnonHugePages in kB while serving, and
        its log."""
        environment = {"PATH": "/usr/bin:/bin", "HOME": self.home, "XDG_CACHE_HOME": self.cache}
        environment.update(env)
        worker = subprocess.Popen([cliptest.WORKER], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=environment)
        try:
            log = []
            while not log or (" ready " not in log[-1] and " boot failed " not in log[-1]):
                line = worker.stderr.readline().decode()
                self.assertTrue(line, log)
                log.append(line.rstrip("\n"))
            with open("/proc/%d/environ" % worker.pid, "rb") as f:
                block = f.read()
            with open("/proc/%d/smaps_rollup" % worker.pid) as f:
                huge = sum(int(line.split()[1]) for line in f if line.startswith("AnonHugePages:"))
        finally:
            worker.communicate(b'{"op":"shutdown"}\n', timeout=60)
        return worker.returncode, block, huge, log

    @unittest.skipUnless(cliptest.system_huge_pages(), "no transparent huge pages here")
    def test_huge_pages_are_obtained_unless_turned_off_and_the_users_tunables_stay(self):
        pack = self.tiny_pack()
        self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})  # compiled once, up front
        status, block, huge, log = self.start({"ORVEX_COREML_PACK_DIR": pack,
                                               "GLIBC_TUNABLES": "glibc.malloc.arena_max=2"})
        self.assertEqual(status, 0)
        self.assertEqual(log, ready_log(pack))
        if not cliptest.sanitized():
            self.assertGreater(huge, 0)
        # The new process was started with the user's tunable and the added one.
        self.assertIn(b"GLIBC_TUNABLES=glibc.malloc.arena_max=2", block)
        self.assertIn(b"glibc.malloc.hugetlb=1", block)
        status, block, huge, log = self.start({"ORVEX_COREML_PACK_DIR": pack,
                                               "ORVEX_HUGE_PAGES": "off"})
        self.assertEqual((status, huge), (0, 0))
        self.assertNotIn(b"GLIBC_TUNABLES", block)
        self.assertEqual(log[0], LOG + "huge pages: off (ORVEX_HUGE_PAGES)")

    def test_the_setting_is_logged(self):
        pack = self.tiny_pack()
        self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack})  # compiled once, up front
        off = LOG + "huge pages: off (ORVEX_HUGE_PAGES)"
        cases = (
            ("0", [off]),
            (" Off ", [off]),
            ("1", [LOG + "huge pages: on (ORVEX_HUGE_PAGES)" if cliptest.system_huge_pages()
                   else cliptest.HUGE_PAGES_LINE]),
            ("maybe", [LOG + "ignoring ORVEX_HUGE_PAGES=maybe: not 1, on, 0 or off",
                       cliptest.HUGE_PAGES_LINE]),
        )
        for value, lines in cases:
            with self.subTest(value):
                run = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack,
                                               "ORVEX_HUGE_PAGES": value})
                self.assertEqual(run.log, lines[:-1] + lines[-1:] + ready_log(pack)[1:])
        # A tunable the user set is theirs: no restart, and the log says whose it is.
        run = self.run_worker([PING], {"ORVEX_COREML_PACK_DIR": pack,
                                       "GLIBC_TUNABLES": "glibc.malloc.hugetlb=0"})
        self.assertEqual(run.log[0], LOG + "huge pages: as GLIBC_TUNABLES sets them "
                         "(glibc.malloc.hugetlb=0)")


class StatusReport(WorkerTestCase):
    def test_pack_tool_reads_dim_from_the_output_shape(self):
        pack = self.tiny_pack("pack", channels=6)
        with open(os.path.join(pack, "metadata.json")) as f:
            self.assertEqual(json.load(f)["dim"], 6)
        run = self.run_worker([STATUS], {"ORVEX_COREML_PACK_DIR": pack})
        self.assertEqual(run.replies[0]["dim"], 6)

    def test_defaults_come_from_the_model_and_the_variant(self):
        pack = self.tiny_pack("pack", "--variant", "s3", height=8, width=12)
        with open(os.path.join(pack, "metadata.json"), "w") as f:
            json.dump({"imagePackage": "MobileCLIP2-S3-Image.mlpackage"}, f)
        run = self.run_worker([STATUS], {"ORVEX_COREML_PACK_DIR": pack,
                                         "ORVEX_COREML_CLIP_VARIANT": "advanced"})
        self.assertEqual(run.replies, [{
            "ok": True, "backend": "coreml-native", "variant": "s3", "textBackend": "node",
            "algo": None, "hubId": None, "dim": 768, "imageSize": 12, "packDir": pack,
            "note": "image=native CoreML; text=Node ORT/Xenova (no Python)"}])

    def test_metadata_overrides(self):
        pack = self.tiny_pack("pack", "--dim", "1024", "--image-size", "256", "--algo",
                              "mobileclip2", "--hub-id", "org/tower", "--text-backend", "ort")
        image = cliptest.write_png(self.path("a.png"), cliptest.np.zeros((8, 12, 3)))
        run = self.run_worker([STATUS, '{"op":"embed_image","path":"%s"}' % image],
                              {"ORVEX_COREML_PACK_DIR": pack})
        status, embedding = run.replies
        self.assertEqual((status["dim"], status["imageSize"], status["algo"], status["hubId"],
                          status["textBackend"]), (1024, 256, "mobileclip2", "org/tower", "ort"))
        # The reply reports the real vector length, whatever the metadata says.
        self.assertEqual(embedding["dim"], 4)
        self.assertEqual(len(embedding["vector"]), 4)


if __name__ == "__main__":
    cliptest.main()
