"""The published tables the project ships in data/, read here on their own, not
through zemtar: what the Python tests hold the programs' answers against."""
import os

SOURCE = os.environ.get("ZEMTAR_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def maximal_gaps():
    """(gap, first prime) of each maximal prime gap below 2^64, in the table's order."""
    rows = []
    with open(os.path.join(SOURCE, "data", "maximal-gaps-below-2-64.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                gap, prime = line.split()
                rows.append((int(gap), int(prime)))
    return rows


def maximal_gaps_past_2_64():
    """(gap, first prime) of each published maximal prime gap past 2^64 (OEIS A005250 and
    A002386 from the 81st entry on), in the table's order."""
    rows = []
    with open(os.path.join(SOURCE, "data", "maximal-gaps-past-2-64.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                gap, prime = line.split()
                rows.append((int(gap), int(prime)))
    return rows


def prime_counts():
    """{x: pi(x)} of the published OEIS text in data/: 10^k (A006880) up to 10^19, and
    2^64 - 1 (pi(2^64), A007053: 2^64 is no prime)."""
    counts = {}
    with open(os.path.join(SOURCE, "data", "oeis-a006880.txt")) as f:
        for line in f:
            if line.startswith("A006880: "):
                for k, term in enumerate(line[len("A006880: "):].split(",")):
                    if 10**k < 2**64:
                        counts[10**k] = int(term)
            elif line.startswith("A007053(64): "):
                counts[2**64 - 1] = int(line.split(": ")[1])
    return counts
