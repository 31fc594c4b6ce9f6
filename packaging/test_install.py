#!/usr/bin/env python3
"""Installs the build into a temporary DESTDIR, runs what was installed, and
makes the Debian package.

usage: test_install.py --build DIR --version V --examples DIR --worker 0|1
                       --python [INTERPRETER] --python-dir [FOLDER]
An empty --python means the module is not built; --worker 0 that the worker is not.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

PREFIX = "/usr/local"
checks = []


def check(name, cond, detail=""):
    checks.append((name, bool(cond), detail))


def installed_files(args, root):
    """Installs into root + PREFIX and checks that each deliverable landed where it belongs."""
    env = dict(os.environ, DESTDIR=root)
    p = subprocess.run(["cmake", "--install", args.build, "--prefix", PREFIX], env=env,
                       capture_output=True, text=True)
    check("cmake --install succeeds", p.returncode == 0, p.stdout[-2000:] + p.stderr[-2000:])
    base = root + PREFIX
    expected = ["bin/orvex-core", "share/doc/orvex/README.md"]
    if args.worker == "1":
        expected += ["bin/orvex-coreml-clip", "bin/orvex-onnx-describe",
                     "share/orvex-coreml-clip/tools/make_pack.py",
                     "share/orvex-coreml-clip/tools/make_tiny_model.py",
                     "share/doc/orvex/orvex-coreml-clip/README.md"]
    if args.python:
        expected += ["share/doc/orvex/velmontVlmodelMemory/README.md"]
        for name in ("__init__.pyi", "py.typed"):
            path = os.path.join(module_folder(args, base), "velmontVlmodelMemory", name)
            check(f"installed the module's {name} beside it", os.path.isfile(path), path)
    for path in expected:
        full = os.path.join(base, path)
        ok = os.path.isfile(full) and (
            not (path.startswith("bin/") or path.endswith(".py")) or os.access(full, os.X_OK))
        check(f"installed {path}", ok)
    return base


def run_core(args, base):
    core = os.path.join(base, "bin/orvex-core")
    with open(os.path.join(args.examples, "apply_edit_plan.json"), "rb") as f:
        request = f.read()
    with open(os.path.join(args.examples, "apply_edit_plan.reply"), "rb") as f:
        want = f.read()
    p = subprocess.run([core], input=request, capture_output=True)
    check("the installed orvex-core answers an example", p.stdout == want and p.returncode == 0,
          p.stdout[:300])
    p = subprocess.run([core, "--version"], capture_output=True, text=True)
    check("the installed orvex-core has the project's version",
          p.stdout == f"orvex-core {args.version}\n", p.stdout)


def run_worker_tools(args, base, scratch):
    """The installed pack tools make a pack with the installed orvex-onnx-describe (found
    beside them, nothing named), and the installed worker loads it and answers."""
    env = {"PATH": "/usr/bin:/bin", "HOME": scratch, "XDG_CACHE_HOME": scratch}
    worker = os.path.join(base, "bin/orvex-coreml-clip")
    p = subprocess.run([worker, "--version"], capture_output=True, text=True, env=env,
                       stdin=subprocess.DEVNULL, timeout=120)
    check("the installed worker has the project's version",
          p.returncode == 0 and p.stdout.startswith(f"orvex-coreml-clip {args.version} ("),
          p.stdout + p.stderr)
    tools = os.path.join(base, "share/orvex-coreml-clip/tools")
    model, pack = os.path.join(scratch, "tiny.onnx"), os.path.join(scratch, "pack")
    p = subprocess.run([os.path.join(tools, "make_tiny_model.py"), model], capture_output=True,
                       text=True, env=env, cwd=scratch, timeout=120)
    check("the installed make_tiny_model.py runs", p.returncode == 0, p.stderr[-1000:])
    p = subprocess.run([os.path.join(tools, "make_pack.py"), model, pack], capture_output=True,
                       text=True, env=env, cwd=scratch, timeout=120)
    check("the installed make_pack.py finds the installed orvex-onnx-describe",
          p.returncode == 0, p.stderr[-1000:])
    p = subprocess.run([worker], input=b'{"op":"status"}\n', capture_output=True,
                       env=dict(env, ORVEX_COREML_PACK_DIR=pack), cwd=scratch, timeout=120)
    lines = p.stdout.decode(errors="replace").splitlines()
    reply = json.loads(lines[0]) if len(lines) == 1 else {}
    check("the installed worker loads that pack and answers", reply.get("ok") is True
          and reply.get("packDir") == pack and p.returncode == 0,
          f"status {p.returncode} stdout {p.stdout[:300]!r} stderr {p.stderr[-600:]!r}")


def module_folder(args, base):
    """The folder that holds the module's package folder."""
    return args.python_dir if os.path.isabs(args.python_dir) else os.path.join(base, args.python_dir)


def import_module(args, base):
    folder = module_folder(args, base)
    env = dict(os.environ, PYTHONPATH=folder, PYTHONDONTWRITEBYTECODE="1")
    p = subprocess.run([args.python, "-c", "import velmontVlmodelMemory as m; print(m.__file__)"],
                       capture_output=True, text=True, env=env, cwd="/")
    where = p.stdout.strip()
    package = os.path.join(os.path.normpath(folder), "velmontVlmodelMemory")
    check("the installed module imports from its installed folder",
          p.returncode == 0 and os.path.dirname(where) == package,
          f"{where!r} not in {package!r}: {p.stderr[-500:]}")


def make_package(args, scratch):
    p = subprocess.run(["cpack", "-G", "DEB", "-B", scratch, "--config",
                        os.path.join(args.build, "CPackConfig.cmake")], capture_output=True, text=True)
    debs = [n for n in os.listdir(scratch) if n.endswith(".deb")]
    check("cpack makes one Debian package", p.returncode == 0 and len(debs) == 1,
          p.stdout[-2000:] + p.stderr[-2000:])
    if len(debs) != 1:
        return
    deb = os.path.join(scratch, debs[0])
    fields = {}
    for field in ("Package", "Version", "Depends", "Recommends"):
        fields[field] = subprocess.run(["dpkg-deb", "-f", deb, field], capture_output=True,
                                       text=True).stdout.strip()
    print("info package " + "; ".join(f"{k}: {v}" for k, v in fields.items()))
    check("the package is orvex at the project's version",
          fields["Package"] == "orvex" and fields["Version"] == args.version, fields)
    depends = fields["Depends"]
    check("the package depends on the C library", "libc6" in depends, depends)
    if args.worker == "1":
        check("the package depends on the worker's OpenCV libraries", "libopencv-imgcodecs" in depends,
              depends)
    if args.python:
        check("the package depends on the module's Python", "python3 (>=" in depends, depends)
    contents = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True).stdout
    wanted = ["./usr/bin/orvex-core"]
    if args.worker == "1":
        wanted += ["./usr/bin/orvex-coreml-clip", "./usr/lib/orvex/libonnxruntime.so.1"]
    if args.python:
        module_dir = "./usr/" + args.python_dir.strip("/") + "/velmontVlmodelMemory/"
        wanted += [module_dir + "__init__.pyi", module_dir + "py.typed"]
    for path in wanted:
        check(f"the package holds {path}", path in contents)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--build", "--version", "--examples", "--worker", "--python", "--python-dir"):
        parser.add_argument(name, default="")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="orvex-install-") as scratch:
        root = os.path.join(scratch, "root")
        base = installed_files(args, root)
        run_core(args, base)
        if args.worker == "1":
            run_worker_tools(args, base, scratch)
        if args.python:
            import_module(args, base)
        make_package(args, os.path.join(scratch, "package"))
    failed = [c for c in checks if not c[1]]
    for name, ok, detail in checks:
        print(("ok   " if ok else "FAIL ") + name + (f" ({detail})" if detail and not ok else ""))
    print(f"{len(checks) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
