# json: dumps and loads of a nested document (lists, dicts, strings, ints,
# floats, literals), repeatedly.
import json

doc = {
    "name": "sensor-array",
    "version": 3,
    "enabled": True,
    "calibration": None,
    "channels": [
        {"id": i, "label": "ch%d" % i, "gain": 1.5, "offsets": [i, -i, i * 2, 0], "tags": ["a", "bc", "def"],
         "limits": {"lo": -40, "hi": 125, "unit": "degC"}}
        for i in range(20)
    ],
    "notes": "line one\nline \"two\"\ttabbed",
}
total = 0
for _ in range(3000):
    text = json.dumps(doc)
    back = json.loads(text)
    total += len(text) + len(back["channels"])
print(total)
