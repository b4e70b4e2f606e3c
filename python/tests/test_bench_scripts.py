"""The Solomon benchmark finds its data beside the project or where --data says."""

import importlib.util
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def bench():
    spec = importlib.util.spec_from_file_location("solomon_bench", ROOT / "bench" / "solomon_bench.py")
    module = importlib.util.module_from_spec(spec)
    sys.modules["solomon_bench"] = module  # dataclasses look their module up
    spec.loader.exec_module(module)
    return module


def test_default_is_the_shared_folder_beside_the_project(bench):
    assert bench.DATA == ROOT.parent / "shared" / "data" / "solomon"


def test_data_names_the_folder(bench, tmp_path):
    (tmp_path / "solomon_optimal.csv").write_text("instance,customers,optimal_distance_truncated_1dec\n")
    assert bench.parse_args(["--data", str(tmp_path)]).data == tmp_path


@pytest.mark.parametrize(("made", "text"), [(False, "no Solomon data folder"), (True, "no solomon_optimal.csv")])
def test_missing_data_is_a_clear_error(bench, tmp_path, capsys, made, text):
    folder = tmp_path / "solomon"
    if made:
        folder.mkdir()
    with pytest.raises(SystemExit) as err:
        bench.parse_args(["--data", str(folder)])
    assert err.value.code == 2
    message = capsys.readouterr().err
    assert text in message and str(folder) in message and "--data DIR" in message
