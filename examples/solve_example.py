"""Main example of ravlen.

The solver is not built yet: for now this imports the module and shows
what it offers.
"""

import ravlen


def main() -> None:
    print(ravlen.__doc__)
    names = [n for n in dir(ravlen) if not n.startswith("_")]
    print("Module file:", ravlen.__file__)
    print("Public names:", ", ".join(names) if names else "(none yet)")


if __name__ == "__main__":
    main()
