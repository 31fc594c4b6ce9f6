#!/usr/bin/python3
"""Model loading through the real worker: compiled-copy reuse, compiling, cache
locations, start-up failures and the pack's metadata."""
import json
import os
import shutil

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
        self.assertEqual(run.log[-2:], ready_log(pack))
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
        self.assertEqual(len(run.log), 5, run.log)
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
        self.assertEqual(len(after.log), 3, after.log)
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
        self.assertEqual(len(run.log), 4, run.log)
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
        self.assertEqual(len(run.log), 4, run.log)
        self.assertTrue(run.log[0].startswith(LOG + "mlmodelc load failed (" + COMPILED + "): "))
        self.assertEqual(run.log[1], LOG + "compiling " + PACKAGE + " \u2026")
        self.assertEqual(run.replies[0]["dim"], 6)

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

    def test_no_pack_anywhere_uses_the_first_candidate(self):
        run = self.run_worker([STATUS], cwd=self.dir)
        first = os.path.join(self.dir, ".data", "models", "coreml", "mobileclip2-s2")
        error = self.boot_error(run)
        self.assertIn(os.path.join(first, "metadata.json"), error)
        self.assertEqual(run.replies, [{"ok": False, "error": error}])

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

    def test_metadata_problems(self):
        cases = [
            ('{"dim":"512"}', "dim"),
            ('{"imageSize":1.5}', "imageSize"),
            ('{"algo":7}', "algo"),
            ('["not an object"]', "metadata.json"),
            ("{", "metadata.json"),
        ]
        for text, mentioned in cases:
            with self.subTest(text):
                pack = self.tiny_pack()
                with open(os.path.join(pack, "metadata.json"), "w") as f:
                    f.write(text)
                run = self.run_worker([STATUS], {"ORVEX_COREML_PACK_DIR": pack})
                error = self.boot_error(run)
                self.assertIn(mentioned, error)
                self.assertEqual(run.replies, [{"ok": False, "error": error}])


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
