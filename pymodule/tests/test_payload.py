import json

import numpy as np
import pytest

import velmontVlmodelMemory as vm
from safetensors_files import is_mapped, write

CONTENT = bytes(range(256)) * 3


def test_plain_file_is_a_read_only_buffer_with_its_name(tmp_path):
    path = write(tmp_path / "model.safetensors", CONTENT)
    with vm._open_payload(path) as payload:
        assert payload.name == str(path)
        assert len(payload) == len(CONTENT)
        assert payload[0:8] == CONTENT[0:8]
        assert payload[-1] == CONTENT[-1]
        assert payload[10:40:7] == CONTENT[10:40:7]
        assert payload[700:900] == CONTENT[700:900]
        with pytest.raises(IndexError):
            payload[len(CONTENT)]
        view = memoryview(payload)
        assert view.readonly and view.tobytes() == CONTENT
        array = np.frombuffer(payload, dtype=np.uint8, count=4, offset=5)
        assert array.tolist() == [5, 6, 7, 8]
        assert not array.flags.writeable
        del view, array


def test_close_releases_the_mapping_and_refuses_reads(tmp_path):
    path = write(tmp_path / "model.safetensors", CONTENT)
    payload = vm._open_payload(path)
    assert is_mapped(path)
    payload.close()
    payload.close()
    assert payload.closed and not is_mapped(path)
    for read in (len, lambda p: p[0], lambda p: p[0:4], memoryview, bytes):
        with pytest.raises(ValueError, match="payload is closed"):
            read(payload)


def test_a_view_alive_at_close_keeps_reading_until_released(tmp_path):
    path = write(tmp_path / "model.safetensors", CONTENT)
    payload = vm._open_payload(path)
    view = memoryview(payload)[100:200]
    array = np.frombuffer(payload, dtype=np.uint8)
    payload.close()
    assert is_mapped(path)
    assert view.tobytes() == CONTENT[100:200]
    assert array[-3:].tolist() == list(CONTENT[-3:])
    view.release()
    assert is_mapped(path)
    del array
    assert not is_mapped(path)


def test_empty_file_gives_an_empty_buffer(tmp_path):
    with vm._open_payload(write(tmp_path / "empty.pt", b"")) as payload:
        assert len(payload) == 0 and bytes(payload) == b"" and payload[0:5] == b""


def make_dir_bundle(tmp_path, manifest, payload_name="weights.safetensors"):
    bundle = tmp_path / "model.vlmodel"
    bundle.mkdir()
    write(bundle / payload_name, CONTENT)
    if manifest is not None:
        (bundle / "manifest.json").write_text(json.dumps(manifest))
    return bundle


@pytest.mark.parametrize("form", ["directory", "plain directory", "manifest file", "capitals"])
def test_bundles_name_their_payload_in_a_manifest(tmp_path, form):
    if form == "directory":
        bundle = make_dir_bundle(tmp_path, {"payload": "weights.safetensors"})
        expected = bundle / "weights.safetensors"
    elif form == "plain directory":
        bundle = tmp_path / "checkpoint"
        bundle.mkdir()
        write(bundle / "w.pt", CONTENT)
        (bundle / "manifest.json").write_text('{"payload": "w.pt"}')
        expected = bundle / "w.pt"
    else:
        bundle = tmp_path / ("model.vlmodel" if form == "manifest file" else "model.VLModel")
        bundle.write_text('{"payload": "weights.safetensors"}')
        expected = write(tmp_path / "weights.safetensors", CONTENT)
    with vm._open_payload(str(bundle)) as payload:
        assert payload.name == str(expected)
        assert bytes(payload) == CONTENT


@pytest.mark.parametrize("manifest, error, text", [
    (None, ValueError, "model bundle has no manifest.json"),
    (["weights.safetensors"], ValueError, "must be a JSON object"),
    ({"payload": 3}, ValueError, "must be a JSON object"),
    ({"payload": "../outside.safetensors"}, ValueError, "file name next to its manifest"),
    ({"payload": "/etc/passwd"}, ValueError, "file name next to its manifest"),
    ({"payload": ".."}, ValueError, "file name next to its manifest"),
    ({"payload": "missing.safetensors"}, FileNotFoundError, "missing.safetensors"),
    # Names as the file system takes them: one no file name can hold, and one not UTF-8.
    ({"payload": "w\ud800.safetensors"}, UnicodeEncodeError, "surrogates not allowed"),
    ({"payload": "w\udcff.safetensors"}, FileNotFoundError, "w"),
])
def test_malformed_bundles_are_refused(tmp_path, manifest, error, text):
    write(tmp_path / "outside.safetensors", CONTENT)
    bundle = make_dir_bundle(tmp_path, manifest)
    with pytest.raises(error, match=text):
        vm._open_payload(bundle)


def test_missing_and_unreadable_paths_raise_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        vm._open_payload(tmp_path / "absent.safetensors")
    with pytest.raises(FileNotFoundError):
        vm._open_payload(tmp_path / "absent.vlmodel")
