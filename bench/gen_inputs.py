#!/usr/bin/env python3
"""Writes the benchmark requests for orvex-core, deterministically (fixed seeds).

usage: gen_inputs.py OUT_DIR [--sizes 1MB,4MB,16MB,20MB,64MB]

For every operation: OUT_DIR/<op>-typical.json (a transcript of 20 spans, or the
equivalent small request); for the operations over transcript spans or sentence
records, <op>-hour.json (a one-hour interview: 1,000 sentences); and for every
throughput family <op>-<size>.json for the sizes asked for. Requests are written
as compact UTF-8 JSON, the way the host application sends them. Files are
rewritten when this generator changed (a stamp holds the hash of its sources)
and written when missing.
"""
import argparse
import hashlib
import json
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_text as T  # noqa: E402

SEED = 20240613
SIZES = {"1MB": 1 << 20, "4MB": 4 << 20, "16MB": 16 << 20, "20MB": 20 << 20, "64MB": 64 << 20}
# A one-hour interview is about 1,000 sentences.
HOUR_SENTENCES = 1000


def ids_of(n):
    return [f"s{i}" for i in range(n)]


def chunks(items, size):
    return [items[i:i + size] for i in range(0, len(items), size)]


def transcript(rng, n):
    """n spans of a bilingual interview compilation, with times in seconds."""
    spans, t = [], 0.0
    for i in range(n):
        d = round(rng.uniform(1.2, 9.0), 2)
        spans.append({"id": f"s{i}", "text": T.sentence(rng, i), "startSec": round(t, 2),
                      "endSec": round(t + d, 2), "speaker": "A" if (i // 7) % 3 else "B"})
        t += d + round(rng.uniform(0.0, 0.4), 2)
    return spans


def project(rng, n):
    return {"sourceUri": "file:///Users/mina/Movies/founder-interview.mov",
            "transcript": transcript(rng, n)}


def is_filler(text):
    return text in T.EN_PROMO + T.ZH_PROMO + T.EN_SHORT + T.ZH_SHORT


def edit_plan(rng, spans, invalid_share=0.0):
    """A model-written edit plan over the spans: keeps in story order, deletes of filler,
    labels, moves, compressions, pins, a strategy and constraints; loosely spelled."""
    n = len(spans)
    ids = [s["id"] for s in spans]
    drop = [s["id"] for s in spans if is_filler(s["text"])]
    dropped = set(drop)
    kept = [i for i in ids if i not in dropped]
    keep_chunks = chunks(kept, 40)
    for _ in range(len(keep_chunks) // 8):  # the model reorders a few sections
        a, b = rng.randrange(len(keep_chunks)), rng.randrange(len(keep_chunks))
        keep_chunks[a], keep_chunks[b] = keep_chunks[b], keep_chunks[a]
    ops = []
    for chunk in keep_chunks:
        roll = rng.random()
        if roll < 0.05:
            ops.append({"op": "Keep", "spanIds": chunk})
        elif roll < 0.08:
            ops.append({"action": " keep ", "span_ids": chunk})
        else:
            ops.append({"op": "keep", "span_ids": chunk})
    for chunk in chunks(drop, 25):
        ops.append({"op": "delete", "span_ids": chunk})
    for i in rng.sample(range(n), max(1, n * 3 // 100)):
        ops.append({"op": "label", "span_id": ids[i], "role": rng.choice(T.ROLES)})
    for _ in range(max(1, n // 250)):
        position = rng.randrange(n)
        ops.append({"op": "move", "span_id": rng.choice(kept or ids),
                    "position": str(position) if rng.random() < 0.1 else position})
    for _ in range(max(1, n // 2000)):
        target = rng.choice([15, 20, "20 seconds", "12秒", "30s", 25.5])
        ops.append({"op": "compress", "span_id": rng.choice(kept or ids), "target_seconds": target})
    for _ in range(max(1, n // 1000)):
        ops.append({"op": "pin", "span_ids": rng.sample(kept or ids, min(3, len(kept or ids)))})
    ops.append({"op": "set_strategy", "strategy": "directed_story"})
    for _ in range(int(len(ops) * invalid_share)):
        ops.append(rng.choice([{"op": "summarize", "span_id": rng.choice(ids)},
                               {"op": "move", "span_id": rng.choice(ids), "position": -1},
                               {"op": "label", "span_id": rng.choice(ids)}, "keep", {}]))
    rng.shuffle(ops)
    total = spans[-1]["endSec"] if spans else 0
    return {
        "schemaVersion": 1, "strategy": "smart_clip", "goal": "explain the delivery miss",
        "targetDuration": round(total * 0.7), "rationale_short": "Open with the verdict, then the numbers.",
        "include_topics": ["deliveries", "margins", "定价"], "exclude_topics": ["crypto"],
        "constraints": {"preserve_order": "story", "mustKeepSpanIds": rng.sample(kept or ids, 3),
                        "exclude_span_ids": drop[:10], "theme_id": "theme-1"},
        "operations": ops,
    }


def keep_plan(rng, ids, share=1.0, extra=(), labels=0.02, strategy="smart_clip"):
    """A raw keep plan: keeps of a share of the ids (plus extra ids), labels, a compress."""
    chosen = [i for i in ids if rng.random() < share] + list(extra)
    ops = [{"op": "keep", "span_ids": c} for c in chunks(chosen, 50)]
    for i in rng.sample(chosen, int(len(chosen) * labels)):
        ops.append({"op": "label", "span_id": i, "role": rng.choice(T.ROLES)})
    if chosen:
        ops.append({"op": "compress", "span_id": chosen[len(chosen) // 2], "target_seconds": 20})
        ops.append({"op": "pin", "span_ids": chosen[:2]})
    return {"schemaVersion": 1, "strategy": strategy, "target_duration": 90,
            "rationale_short": "rule draft: keep the core argument",
            "exclude_topics": ["crypto"],
            "constraints": {"preserve_order": "source", "must_keep_span_ids": chosen[:3]},
            "operations": ops}


def sentences(rng, n):
    """Sentence records as the ranking step sends them, mostly in milliseconds."""
    out, t = [], 0
    for i in range(n):
        d = rng.randint(800, 9000)
        roll = rng.random()
        record = {"id": f"s{i}", "text": T.sentence(rng, i)}
        if roll < 0.1:
            record.update(startSec=t / 1000, endSec=(t + d) / 1000)
        else:
            record.update(startMs=t, endMs=t + d)
        if roll > 0.95:
            record["sentenceId"] = record.pop("id")
        out.append(record)
        t += d + rng.randint(0, 400)
    return out


def total_ms(records):
    last = records[-1]
    return last["endMs"] if "endMs" in last else int(last["endSec"] * 1000)


def phases(rng, n):
    out = []
    for i in range(n):
        out.append({
            "phaseId": f"p{i}", "role": rng.choice(T.ROLES), "slotId": f"slot{i}",
            "score": round(rng.uniform(0.1, 0.95), 3),
            "recommended": {"score": round(rng.uniform(0.2, 0.9), 3),
                            "clip": {"text": T.sentence(rng, i), "startSec": i * 5.0,
                                     "endSec": i * 5.0 + 4.5, "sentenceIds": [f"s{i}", f"s{i + 1}"]}},
        })
    return out


def slots(rng, n):
    return [{"slotId": f"slot{i}", "role": rng.choice(T.ROLES), "required": rng.random() < 0.6,
             "rolesAlt": rng.sample(T.ROLES, 2)} for i in range(n)]


# --- one request builder per operation: (rng, n) -> request --------------------------------

def b_validate(rng, n):
    spans = transcript(rng, n)
    return {"op": "validate_edit_plan", "plan": edit_plan(rng, spans, invalid_share=0.01),
            "knownSpanIds": [s["id"] for s in spans]}


def b_apply(rng, n):
    p = project(rng, n)
    return {"op": "apply_edit_plan", "project": p, "plan": edit_plan(rng, p["transcript"])}


def b_finalize(rng, n):
    p = project(rng, n)
    ids = ids_of(n)
    return {"op": "finalize_hybrid_plan", "project": p, "plan": keep_plan(rng, ids),
            "utterance": "帮我剪到90秒，先说结论", "claim_seed_ids": rng.sample(ids, max(2, n // 500))}


def b_accept(rng, n):
    ids = ids_of(n)
    claims = rng.sample(ids, max(2, n // 200))
    # The review keeps one claim seed and loses the others, so the claim seeds are merged back.
    claim_set = set(claims)
    reviewed = keep_plan(rng, [i for i in ids if i not in claim_set], share=0.8, extra=claims[:1])
    return {"op": "accept_reviewed_keep", "reviewed_plan": reviewed, "rule_plan": keep_plan(rng, ids),
            "claim_seed_ids": claims, "retrieve_hit_ids": rng.sample(ids, max(2, n // 30))}


def b_delta(rng, n):
    p = project(rng, n)
    ids = ids_of(n)
    filler = [s["id"] for s in p["transcript"] if is_filler(s["text"])]
    deletions = filler + rng.sample(ids, n // 20)
    rng.shuffle(deletions)
    delta = {"delete_span_ids": deletions, "move": {"span_id": rng.choice(ids), "position": 3},
             "labels": [{"span_id": i, "role": rng.choice(T.ROLES)} for i in rng.sample(ids, n // 50)],
             "rationale_short": "Cut the sponsor reads; open with the verdict."}
    return {"op": "apply_llm_delta", "rule_plan": keep_plan(rng, ids), "delta": delta,
            "claim_seed_ids": rng.sample(ids, max(2, n // 200)), "project": p,
            "utterance": "Trim to about a minute and keep the Tesla numbers"}


def b_merge(rng, n):
    ids = ids_of(n)
    foreign = [f"x{i}" for i in range(max(2, n // 100))]
    llm_ids = [i for i in ids if rng.random() < 0.7] + foreign
    rng.shuffle(llm_ids)
    llm = keep_plan(rng, llm_ids, strategy="directed_story")
    llm["operations"] += [{"op": "move", "span_id": rng.choice(ids), "position": rng.randrange(n)}
                          for _ in range(n // 500)]
    llm["operations"] += [{"op": "delete", "span_ids": c} for c in chunks(rng.sample(ids, n // 20), 20)]
    llm.update(goal="explain the delivery miss", include_topics=["deliveries", "margins"],
               exclude_topics=["crypto", "politics"], rationale_short="Open with the verdict.",
               constraints={"preserve_order": "story"})
    return {"op": "merge_llm_review", "rule_plan": keep_plan(rng, ids), "llm_plan": llm,
            "allowed_span_ids": foreign[::2], "claim_seed_ids": rng.sample(ids, max(2, n // 200))}


def b_parse(rng, n):
    text = T.paragraph(rng, n, chinese=False) + " " + T.paragraph(rng, n, chinese=True)
    return {"op": "parse_flash_essence", "text": text + " 帮我剪成1分30秒的精华，trim to 90 seconds"}


def b_allocate(rng, n):
    topics = []
    for i in range(n):
        topic = {"label": rng.choice(T.EN_OBJECTS + T.ZH_OBJECTS), "coreClaim": T.sentence(rng, i),
                 "summary": T.paragraph(rng, 2, chinese=(i // 50) % 2 == 1),
                 "semanticRecallQueries": [T.sentence(rng, i) for _ in range(5)],
                 "textRange": {"keptSentenceIds": [f"s{i * 20 + k}" for k in range(rng.randint(5, 30))]},
                 "startSec": i * 30.0}
        if rng.random() < 0.7:
            topic["analysisScore"] = round(rng.uniform(0.0, 1.0), 3)
        else:
            topic["predictedJudgeScore"] = rng.randint(0, 100)
        topics.append(topic)
    return {"op": "allocate_topic_budgets", "topics": topics, "targetSec": max(90, n * 25),
            "intentPlan": {"maxTopics": n, "preferFrontTopics": True,
                           "recallBoostText": "customer costs and 定价策略"}}


def b_cap(rng, n):
    records = sentences(rng, n)
    wanted = [r.get("id", r.get("sentenceId")) for r in records]
    rng.shuffle(wanted)
    wanted += [f" {w} " for w in wanted[: n // 100]] + [f"gone{i}" for i in range(n // 100)]
    return {"op": "cap_ids_prefer_list_order", "sentences": records, "ids": wanted,
            "targetSec": total_ms(records) * 0.3 / 1000, "maxRatio": 1.08}


def b_fill(rng, n):
    records = sentences(rng, n)
    keep = [r.get("id", r.get("sentenceId")) for r in rng.sample(records, max(1, n // 20))]
    return {"op": "fill_remaining_budget_greedy", "sentences": records, "keepIds": keep,
            "budgetMs": int(total_ms(records) * 0.4)}


def b_fold(rng, n):
    names = ["hook", "question", "evidence", "reason", "conclusion", "context", "setup"]
    plan_slots = []
    for i in range(n):
        name = rng.choice(names)
        slot = {"slotId": name if rng.random() < 0.5 else f"{name}_{i}", "role": name,
                "required": rng.random() < 0.3, "description": T.sentence(rng, i),
                "rolesAlt": rng.sample(T.ROLES, 2)}
        if rng.random() < 0.5:
            slot["maxDurationSec"] = rng.randint(5, 60)
        plan_slots.append(slot)
    return {"op": "fold_plan_slots_for_duration", "targetSec": 40,
            "plan": {"archetype": "qa", "title": "Why the Fed stays independent", "slots": plan_slots},
            "brief": {"raw": "剪成40秒的精华，先说结论", "mustKeepHints": []}}


def b_pair(rng, n):
    return {"op": "simple_pair_score",
            "claim": T.paragraph(rng, n, chinese=False) + T.paragraph(rng, n, chinese=True),
            "evidence": T.paragraph(rng, n, chinese=True) + " " + T.paragraph(rng, n, chinese=False)}


def b_integrity(rng, n):
    checks = ["has_attention_open", "claim_has_support", "has_takeaway", "story_has_resolution",
              "question_has_answer", "howto_has_steps"]
    return {"op": "evaluate_story_integrity", "phases": phases(rng, n),
            "plan": {"integrityChecks": checks, "slots": slots(rng, n + n // 10)},
            "theme": {"required": True, "coverage": 0.72, "anchoredPhaseCount": 3}}


def b_blocks(rng, n):
    checks = [{"id": rng.choice(["has_attention_open", "has_takeaway", "claim_has_support"]),
               "ok": rng.random() < 0.9, "detail": T.sentence(rng, i)} for i in range(n)]
    checks.append({"id": "has_takeaway", "ok": False, "blocking": True, "detail": "missing takeaway/close"})
    return {"op": "story_assembly_blocks_merged_export",
            "integrity": {"blocking": False, "pass": False, "checks": checks}}


def b_score(rng, n):
    return {"op": "score_story_assembly_content", "phases": phases(rng, n),
            "plan": {"slots": slots(rng, n)}, "hasContextHint": False}


# op -> (builder, n of the typical request); the typical request of a transcript
# operation has 20 spans.
BUILDERS = {
    "validate_edit_plan": (b_validate, 20),
    "apply_edit_plan": (b_apply, 20),
    "finalize_hybrid_plan": (b_finalize, 20),
    "accept_reviewed_keep": (b_accept, 20),
    "apply_llm_delta": (b_delta, 20),
    "merge_llm_review": (b_merge, 20),
    "parse_flash_essence": (b_parse, 1),
    "allocate_topic_budgets": (b_allocate, 5),
    "cap_ids_prefer_list_order": (b_cap, 20),
    "fill_remaining_budget_greedy": (b_fill, 20),
    "fold_plan_slots_for_duration": (b_fold, 6),
    "simple_pair_score": (b_pair, 2),
    "evaluate_story_integrity": (b_integrity, 6),
    "story_assembly_blocks_merged_export": (b_blocks, 4),
    "score_story_assembly_content": (b_score, 6),
}
FIXED = {"ping": {"op": "ping"}, "version": {"op": "version"}}
# The operations whose request grows with the sentences of the interview.
HOUR_OPS = ["validate_edit_plan", "apply_edit_plan", "finalize_hybrid_plan", "accept_reviewed_keep",
            "apply_llm_delta", "merge_llm_review", "cap_ids_prefer_list_order",
            "fill_remaining_budget_greedy"]


def encode(request):
    return json.dumps(request, ensure_ascii=False, separators=(",", ":")).encode()


def seeded(op, label):
    return random.Random(f"{SEED}:{op}:{label}")


def sized(op, builder, label, target):
    """Builds a request within 2% of `target` bytes: a small probe gives bytes per unit; ids
    grow longer with the count, so a build that misses is rescaled and built once more."""
    probe_n = 400
    probe = len(encode(builder(seeded(op, "probe"), probe_n)))
    n = max(1, round(probe_n * target / probe))
    data = encode(builder(seeded(op, label), n))
    if abs(len(data) - target) > 0.02 * target:
        n = max(1, round(n * target / len(data)))
        data = encode(builder(seeded(op, label), n))
    return data


def stamp(extra=()):
    """The hash of the generator's sources (and of `extra` files)."""
    h = hashlib.sha256()
    here = os.path.dirname(os.path.abspath(__file__))
    for path in [os.path.join(here, n) for n in ("gen_inputs.py", "gen_text.py")] + list(extra):
        with open(path, "rb") as f:
            h.update(f.read())
    return h.hexdigest()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--sizes", default=",".join(SIZES))
    args = ap.parse_args()
    out = args.out
    os.makedirs(out, exist_ok=True)
    stamp_path = os.path.join(out, "stamp")
    fresh = os.path.exists(stamp_path) and open(stamp_path).read() == stamp()
    if not fresh:  # an interrupted run must not leave a valid stamp behind
        with open(stamp_path, "w") as f:
            f.write("")
    jobs = [(op, "typical") for op in list(FIXED) + list(BUILDERS)]
    jobs += [(op, "hour") for op in HOUR_OPS]
    jobs += [(op, label) for op in BUILDERS for label in args.sizes.split(",") if label]
    for op, label in jobs:
        path = os.path.join(out, f"{op}-{label}.json")
        if fresh and os.path.exists(path):
            continue
        if op in FIXED:
            data = encode(FIXED[op])
        elif label == "typical":
            builder, n = BUILDERS[op]
            data = encode(builder(seeded(op, label), n))
        elif label == "hour":
            data = encode(BUILDERS[op][0](seeded(op, label), HOUR_SENTENCES))
        else:
            data = sized(op, BUILDERS[op][0], label, SIZES[label])
        with open(path, "wb") as f:
            f.write(data)
    with open(stamp_path, "w") as f:
        f.write(stamp())


if __name__ == "__main__":
    main()
