#!/usr/bin/python3
"""Every option of the project must be set by the presets' common base, or a
value cached in a tree by hand could switch a part of the suite off. Prints
the options the base preset leaves unset, one a line; none, nothing."""
import glob, json, re
options = set()
for path in glob.glob("**/CMakeLists.txt", recursive=True) + glob.glob("cmake/*.cmake"):
    if not path.startswith(("build", "tests/web/node_modules")):
        options.update(re.findall(r"^\s*option\((\w+)", open(path).read(), re.M))
options.add("RACER_SANITIZE")
presets = json.load(open("CMakePresets.json"))["configurePresets"]
base = next(p for p in presets if p["name"] == "base")["cacheVariables"]
print("\n".join(sorted(options - set(base))))
