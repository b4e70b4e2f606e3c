import ravlen


def test_module_doc():
    assert ravlen.__doc__ == "Ravlen Optimisation Solver"
