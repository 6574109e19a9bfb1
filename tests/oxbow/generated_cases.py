"""Shared by the oracle tests that hand oxbow generated data: runs a script
under oxbow beside a generated module and compares its lines with the
oracle's expected lines."""
import os
import subprocess
import tempfile


def run_and_compare(oxbow, module_name, module_text, script, expected, what, timeout=300):
    """Writes module_name.py (module_text) and main.py (script) into a
    temporary folder, runs oxbow there, prints the differences and a
    summary line, and returns the exit status (0 when all lines agree)."""
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, module_name + ".py"), "w") as f:
            f.write(module_text)
        with open(os.path.join(d, "main.py"), "w") as f:
            f.write(script)
        p = subprocess.run([oxbow, "main.py"], cwd=d, capture_output=True, timeout=timeout)
    got = p.stdout.decode(errors="replace").splitlines()
    failures = [f"want {w!r}, got {g!r}" for w, g in zip(expected, got) if w != g]
    if len(got) != len(expected):
        failures.append(f"{len(got)} results for {len(expected)} {what}; stderr: {p.stderr.decode()[-500:]}")
    for f in failures[:20]:
        print("FAIL", f)
    print(f"{'FAILED' if failures else 'passed'}: {len(expected)} {what}")
    return 1 if failures else 0
