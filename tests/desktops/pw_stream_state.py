#!/usr/bin/env python3
"""What PipeWire says of a consumer's stream, from pw-dump's JSON on stdin: one line for the
consumer's node (id, state, negotiated format and size) and one per link into it (its state, and
the producer's node id and name).
   pw-dump | pw_stream_state.py NODE_NAME"""
import json
import sys


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: pw-dump | pw_stream_state.py NODE_NAME", file=sys.stderr)
        return 2
    objects = json.load(sys.stdin)
    nodes = {o["id"]: o for o in objects if o.get("type") == "PipeWire:Interface:Node"}

    def props(o):
        return (o.get("info") or {}).get("props") or {}

    def name(o):
        p = props(o)
        return p.get("node.name") or p.get("media.name") or ""

    for node in nodes.values():
        if sys.argv[1] not in (name(node), props(node).get("media.name")):
            continue
        info = node.get("info") or {}
        fmt = ((info.get("params") or {}).get("Format") or [{}])[0]
        size = fmt.get("size") or {}
        print("node", node["id"], info.get("state", "?"), fmt.get("format", "-"),
              f'{size.get("width", 0)}x{size.get("height", 0)}')
        for link in objects:
            if link.get("type") != "PipeWire:Interface:Link":
                continue
            li = link.get("info") or {}
            if li.get("input-node-id") != node["id"]:
                continue
            producer = nodes.get(li.get("output-node-id"), {})
            print("link", link["id"], li.get("state", "?"), li.get("output-node-id"),
                  name(producer).replace(" ", "_") or "-")
    return 0


if __name__ == "__main__":
    sys.exit(main())
