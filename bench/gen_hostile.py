#!/usr/bin/env python3
"""Writes the hostile requests for orvex-core: valid requests shaped so that a
careless implementation takes quadratic time or memory far above the request.

usage: gen_hostile.py OUT_DIR [--sizes 1MB,4MB,16MB]

Every case is written as OUT_DIR/<case>-<size>.json (compact UTF-8 JSON, fixed
seeds). Files are rewritten only when this generator changed.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_inputs as G  # noqa: E402
import gen_text as T  # noqa: E402

SIZES = {"1MB": 1 << 20, "4MB": 4 << 20, "16MB": 16 << 20}

# Words that would make a text promotional, a conclusion, or a match for the
# delta's request keywords; the long ordinary texts below avoid them so that the
# repeated id is examined again and again instead of being settled once.
AVOID = ("app", "therefore", "takeaway", "ownership", "independence", "conclusion", "subscribe",
         "link", "code", "sponsor", "trial", "channel")


def ordinary_text(rng, nbytes):
    """English interview speech of about `nbytes` bytes: no promotion, no conclusion word."""
    parts, size = [], 0
    while size < nbytes:
        s = T.english_sentence(rng)
        if s in T.EN_PROMO or s in T.EN_SHORT or any(w in s.lower() for w in AVOID):
            continue
        parts.append(s)
        size += len(s) + 1
    return " ".join(parts)


def short_spans(n, width=7, start=0):
    """n spans with ids of fixed width (so byte order is numeric order) and short texts."""
    return [{"id": f"s{i:0{width}d}", "text": "Okay so the numbers moved.", "startSec": i * 2.0,
             "endSec": i * 2.0 + 1.5} for i in range(start, start + n)]


def h_delta_repeated_delete(rng, n):
    """apply_llm_delta: one long ordinary span; the delta deletes it n times over."""
    spans = [{"id": "s0", "text": ordinary_text(rng, 5 * n), "startSec": 0.0, "endSec": 60.0},
             {"id": "s1", "text": "We grew revenue by eight percent.", "startSec": 60.0, "endSec": 64.0},
             {"id": "s2", "text": "Margins improved in every region.", "startSec": 64.0, "endSec": 68.0}]
    return {"op": "apply_llm_delta",
            "rule_plan": {"operations": [{"op": "keep", "span_ids": ["s0", "s1", "s2"]}]},
            "delta": {"delete_span_ids": ["s0"] * n}, "project": {"transcript": spans},
            "utterance": "剪到一分钟"}


def h_finalize_repeated_claim_seed(rng, n):
    """finalize_hybrid_plan, conclusion first: the one claim seed, repeated n times, is a long
    span without a conclusion word, so every repetition is read and matched again."""
    spans = [{"id": "s0", "text": ordinary_text(rng, 5 * n), "startSec": 0.0, "endSec": 60.0},
             {"id": "s1", "text": "We grew revenue by eight percent.", "startSec": 60.0, "endSec": 64.0},
             {"id": "s2", "text": "Margins improved in every region.", "startSec": 64.0, "endSec": 68.0}]
    return {"op": "finalize_hybrid_plan", "project": {"transcript": spans},
            "plan": {"operations": [{"op": "keep", "span_ids": ["s0", "s1", "s2"]}]},
            "utterance": "Cut it to a minute, conclusion first", "claim_seed_ids": ["s0"] * n}


def h_apply_descending_labels(rng, n):
    """apply_edit_plan: a label per span, the ids in descending byte order."""
    spans = short_spans(n)
    ops = [{"op": "label", "span_id": s["id"], "role": rng.choice(T.ROLES)} for s in reversed(spans)]
    return {"op": "apply_edit_plan", "project": {"sourceUri": "file:///talk.mov", "transcript": spans},
            "plan": {"operations": ops}}


def h_merge_constraints_before_rule(rng, n):
    """merge_llm_review: both plans carry n constraint members; the model's keys all sort
    before the rule plan's, so each one lands in front of every rule key."""
    return {"op": "merge_llm_review",
            "rule_plan": {"operations": [{"op": "keep", "span_ids": ["s0", "s1", "s2"]}],
                          "constraints": {f"z{i:07d}": i for i in range(n)}},
            "llm_plan": {"operations": [{"op": "keep", "span_ids": ["s1", "s0"]}],
                         "constraints": {f"a{i:07d}": i for i in range(n)}}}


def h_apply_many_moves(rng, n):
    """apply_edit_plan: every span kept, then one move per span to a random position."""
    spans = short_spans(n)
    ids = [s["id"] for s in spans]
    ops = [{"op": "keep", "span_ids": c} for c in G.chunks(ids, 100)]
    ops += [{"op": "move", "span_id": rng.choice(ids), "position": rng.randrange(n)} for _ in range(n)]
    return {"op": "apply_edit_plan",
            "project": {"sourceUri": "file:///talk.mov", "transcript": spans},
            "plan": {"operations": ops, "constraints": {"preserve_order": "story"}}}


def h_topics_long_boost(rng, n):
    """allocate_topic_budgets: n small topics, all budgeted, and a recall boost text a
    thousand times the size of a topic, which every topic's query ends with (cut)."""
    topics = [{"label": f"t{i}", "analysisScore": 0.5} for i in range(n)]
    return {"op": "allocate_topic_budgets", "topics": topics, "targetSec": 30 * n,
            "intentPlan": {"maxTopics": n, "recallBoostText": ordinary_text(rng, 1000 * n)}}


def h_validate_unknown_ids(rng, n):
    """validate_edit_plan: one keep of n ids the project does not have (a warning each)."""
    return {"op": "validate_edit_plan",
            "plan": {"operations": [{"op": "keep", "span_ids": [f"u{i}" for i in range(n)]}]},
            "known_span_ids": ["s0", "s1"]}


def h_apply_many_spans_compress(rng, n):
    """apply_edit_plan: n spans and a single compress in the middle."""
    spans = G.transcript(rng, n)
    return {"op": "apply_edit_plan", "project": {"sourceUri": "file:///talk.mov", "transcript": spans},
            "plan": {"operations": [{"op": "compress", "span_id": spans[n // 2]["id"],
                                     "target_seconds": 20}]}}


# case -> (operation, builder); every builder takes (rng, n) and grows linearly in n.
HOSTILE = {
    "delta_repeated_delete": ("apply_llm_delta", h_delta_repeated_delete),
    "finalize_repeated_claim_seed": ("finalize_hybrid_plan", h_finalize_repeated_claim_seed),
    "apply_descending_labels": ("apply_edit_plan", h_apply_descending_labels),
    "merge_constraints_before_rule": ("merge_llm_review", h_merge_constraints_before_rule),
    "apply_many_moves": ("apply_edit_plan", h_apply_many_moves),
    "topics_long_boost": ("allocate_topic_budgets", h_topics_long_boost),
    "validate_unknown_ids": ("validate_edit_plan", h_validate_unknown_ids),
    "apply_many_spans_compress": ("apply_edit_plan", h_apply_many_spans_compress),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--sizes", default=",".join(SIZES))
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    stamp_path = os.path.join(args.out, "stamp-hostile")
    here = os.path.dirname(os.path.abspath(__file__))
    stamp = G.stamp(extra=[os.path.join(here, "gen_hostile.py")])
    fresh = os.path.exists(stamp_path) and open(stamp_path).read() == stamp
    if not fresh:
        with open(stamp_path, "w") as f:
            f.write("")
    for case, (_, builder) in HOSTILE.items():
        for label in args.sizes.split(","):
            path = os.path.join(args.out, f"{case}-{label}.json")
            if fresh and os.path.exists(path):
                continue
            data = G.sized(case, builder, label, SIZES[label])
            with open(path, "wb") as f:
                f.write(data)
    with open(stamp_path, "w") as f:
        f.write(stamp)


if __name__ == "__main__":
    main()
