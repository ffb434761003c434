"""A card file given a new form by vellixtool reshape, opened in the browser
in a real terminal: the card and the card list show the new form, each old
value in the field of its name (renamed, longer, of another kind), the field
added empty and the one dropped gone."""

import json
import os
import re
import shutil
import subprocess
import unittest

import stored_picture
import tmux_terminal
from tmux_terminal import TmuxTerminal

VELLIX = os.environ.get("VELLIX_VELLIX", "vellix")
TOOL = os.environ.get("VELLIX_VELLIXTOOL", "vellixtool")
SAMPLE = os.environ.get("VELLIX_SAMPLE", "contacts.crd")

# The sample's form (Name, Town, Born, Code, Balance, Rating) moved about:
# Town becomes a longer City, Born a string, Balance one decimal, Code goes
# and Phone comes.
LAYOUT = {
    "window": {"x1": 2, "y1": 3, "x2": 70, "y2": 20},
    "fields": [
        {"kind": "string", "x": 3, "y": 2, "title": "Name:  ", "length": 30},
        {"kind": "string", "x": 3, "y": 3, "title": "City:  ", "length": 28},
        {"kind": "string", "x": 3, "y": 5, "title": "Phone: ", "length": 16},
        {"kind": "string", "x": 40, "y": 2, "title": "Born: ", "length": 4},
        {"kind": "real", "x": 3, "y": 7, "title": "Balance: ", "length": 9, "decimals": 1},
        {"kind": "slider", "x": 3, "y": 9, "title": "Rating: ", "min": 0, "max": 10,
         "delta": 1},
    ],
}


def picture(term):
    """The pane's picture, with the memory left (which the build decides)
    as #s."""
    return re.sub(r"\d+(?= memory left)", lambda m: "#" * len(m.group()),
                  stored_picture.pane_picture(term))


class ReshapedInTheBrowser(unittest.TestCase):
    def setUp(self):
        tmux_terminal.require_tmux()
        self.dir = tmux_terminal.reachable_temp_dir("vellix-reshape-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.card_file = os.path.join(self.dir, "contacts.crd")
        shutil.copyfile(SAMPLE, self.card_file)
        layout = os.path.join(self.dir, "new.json")
        with open(layout, "w") as f:
            json.dump(LAYOUT, f)
        result = subprocess.run([TOOL, "reshape", self.card_file, "--layout", layout,
                                 "--rename", "Town=City", "--drop", "Code"],
                                capture_output=True, timeout=20)
        self.assertEqual(result.stderr.decode(),
                         "3 cards reshaped; fields added: Phone; dropped: Code; converted: Born "
                         "(integer to string)\n")
        self.assertEqual(result.returncode, 0)

    def test_the_new_form_with_the_values_in_place(self):
        term = TmuxTerminal([VELLIX, self.card_file])
        self.addCleanup(term.close)
        term.wait_for_text("You have 3 Cards")
        stored_picture.check_stored(picture(term),
                                    "e2e/pictures/reshaped_card.txt")
        term.send("l")
        term.wait_for_text("Tomas Brede")
        stored_picture.check_stored(picture(term),
                                    "e2e/pictures/reshaped_list.txt")


if __name__ == "__main__":
    unittest.main()
