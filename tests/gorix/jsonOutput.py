#!/usr/bin/env python3
"""gorix's --json output read back line by line as JSON: what a script reading it can rely on.

Arguments: the gorix executable and the folder of the test fixtures."""
import json
import subprocess
import sys

gorix, fixtures = sys.argv[1], sys.argv[2]


def lines(*args):
    """Every line gorix prints on standard output, each parsed as one JSON value."""
    done = subprocess.run([gorix, *args], capture_output=True, text=True, check=True)
    return [json.loads(line) for line in done.stdout.splitlines()]


def expect(what, got, wanted):
    if got != wanted:
        sys.exit(f"{what}: got {got!r}, wanted {wanted!r}")


# call: scalars, escaped text, arrays and references.
expect("Max", lines("call", "System.Math", "Max", "i32:3", "i32:5", "--json"), [{"kind": "i32", "value": 5}])
expect("Concat", lines("call", "System.String", "Concat", 'str:say "hi"', "str:\\ok\t", "--json"),
       [{"kind": "str", "value": 'say "hi"\\ok\t'}])
expect("NewLine", lines("call", "System.Environment", "NewLine", "--json"), [{"kind": "str", "value": "\n"}])
nan = lines("call", "System.Math", "Sqrt", "f64:-1", "--json")[0]  # no JSON number: its text
expect("Sqrt", (nan["kind"], nan["value"].lstrip("-")), ("f64", "nan"))
chars = lines("call", "System.IO.Path", "GetInvalidPathChars", "--json")[0]
expect("GetInvalidPathChars", (chars["kind"], 0 in chars["value"]), ("[u16]", True))
utf8 = lines("call", "System.Text.Encoding", "UTF8", "--json")[0]
expect("UTF8", (utf8["kind"], utf8["type"], isinstance(utf8["value"], int)), ("ref", "System.Text.UTF8Encoding", True))

# members: the type first, then one object a member, types as calls write them.
string = lines("members", "System.String", "--json")
expect("members' type", (string[0]["type"], string[0]["base"]), ("System.String", ["System.Object"]))
join = [m for m in string[1:] if m["name"] == "Join" and m["parameters"][1]["type"].startswith("System.Collections")]
expect("Join's parameter", [p["type"] for p in join[0]["parameters"]],
       ["System.String", "System.Collections.Generic.IEnumerable`1[[System.String]]"])
expect("operators", sorted(m["name"] for m in string if m.get("group") == "operators"),
       ["op_Equality", "op_Implicit", "op_Inequality"])
length = [m for m in string if m.get("name") == "Length"][0]
expect("Length", (length["group"], length["type"], length["readable"], length["writable"]),
       ("properties and fields", "System.Int32", True, False))
definition = lines("members", "System.Collections.Generic.List`1", "--json")
expect("List`1", (definition[0]["type"], definition[0]["typeParameters"]), ("System.Collections.Generic.List`1", ["T"]))
convert = [m for m in definition if m.get("group") == "generic methods"]
expect("ConvertAll", [(m["name"], m["typeParameters"], m["type"]) for m in convert],
       [("ConvertAll", ["TOutput"], "System.Collections.Generic.List`1[[TOutput]]")])

# types: one object a class, generic definitions marked.
types = lines("types", "mscorlib", "--json")
expect("String's entry", [t for t in types if t["name"] == "String" and t["namespace"] == "System"],
       [{"namespace": "System", "name": "String", "flags": 1, "letters": "-C--", "kind": "class"}])
expect("List`1's entry", [t for t in types if t["name"] == "List`1"],
       [{"namespace": "System.Collections.Generic", "name": "List`1", "kind": "class", "generic": True,
         "typeParameters": ["T"]}])

# watch: one object a delivery, the fire member's result after it; --expand adds an argument's properties.
events = ["-a", "Events", "-p", fixtures + "/Events.dll", "--instance", "--count", "1", "--json"]
expect("watch", lines("watch", "Fixtures.Button", "Adjust", *events, "--fire", "RaiseAdjust", "i32:3"),
       [{"event": 1, "cookie": 1, "arguments": [{"kind": "i32", "value": 3}]},
        {"fired": "RaiseAdjust", "result": {"kind": "i32", "value": 3}}])
changed = lines("watch", "Fixtures.Button", "Changed", *events, "--expand",
                "--fire", "RaiseChanged", "i32:1", 'str:a "b"', "{i32:7,str:x}", "i32:2", "i32:3")
arguments = changed[0]["arguments"]
expect("Changed's text", arguments[1], {"kind": "str", "value": 'a "b"', "properties": {"Length": {"kind": "i32", "value": 5}}})
expect("Changed's object array", (arguments[2]["kind"], arguments[2]["properties"]["Length"]),
       ("[ref]", {"kind": "i32", "value": 2}))
