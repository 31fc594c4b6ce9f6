"""Sentence material for the benchmark requests: interview speech in English and Chinese.

Every function draws from the random generator it is given, so a fixed seed gives
the same text on every machine.
"""

EN_SUBJECTS = [
    "We", "Our team", "The company", "Most founders", "Every new customer", "The board",
    "Our biggest competitor", "The market", "Investors", "My co-founder", "The sales team",
    "Nvidia", "Google", "The Fed", "Small banks", "Retail traders", "The product team",
]
EN_VERBS = [
    "cut onboarding time from two weeks to", "grew revenue by", "lost almost", "priced the plan at",
    "spent most of the year on", "rebuilt the pipeline around", "moved the launch to",
    "doubled the support team for", "dropped churn to", "raised prices on", "stopped selling",
    "learned the hard way about", "finally shipped", "underestimated", "kept asking about",
]
EN_OBJECTS = [
    "two days", "eight percent", "the enterprise tier", "our pricing page", "the CUDA ecosystem",
    "TPU capacity", "the first onboarding call", "interest rates", "the bond market",
    "guided setup", "annual contracts", "the mobile app", "programmable ASICs", "margins",
    "the hiring plan", "customer support tickets", "the Q3 numbers", "free cash flow",
]
EN_TAILS = [
    "", "", "", " because the buyer was never the user", " and nobody noticed for months",
    " which is where the margin is", " so we had to rethink the whole segment",
    " and honestly that was the turning point", " after the data came in",
    ", and support tickets fell by half", " since the moat was never the hardware",
    " in the first quarter alone", " while everyone else was chasing volume",
]
EN_OPENERS = ["", "", "", "So, ", "Honestly, ", "I think ", "Look, ", "And then ", "Um, ", "Okay so "]
EN_PROMO = [
    "But first, a word from our sponsor: use code ORVEX at checkout.",
    "This video is brought to you by NordVPN, link in the description.",
    "Don't forget to like and subscribe and hit the bell!",
    "Sign up with my link for a free trial of Skillshare.",
    "If you want to support the channel, join us on Patreon.",
]
EN_SHORT = ["Um, yeah.", "Right.", "Exactly.", "Okay.", "Mm-hm.", "Yeah, yeah."]
EN_CONCLUSION = [
    "So the takeaway is that margins matter more than volume now.",
    "Therefore the only thing that matters is ownership of the customer.",
    "In conclusion, make the first week easy and everything else follows.",
]

ZH_SUBJECTS = [
    "我们", "美联储", "这家公司", "很多投资者", "市场", "银行体系", "我自己", "大部分创业者",
    "标普500", "央行", "我们的团队", "财政部", "年轻人", "整个行业",
]
ZH_VERBS = [
    "过去二十年一直在", "其实很早就开始", "今年重新考虑了", "花了三年时间去", "一直没有搞清楚",
    "最近才意识到要", "被迫重新", "在疫情之后开始", "其实从来没有真正", "用数据证明了可以",
]
ZH_OBJECTS = [
    "控制通胀", "定投指数基金", "降低利率", "调整货币政策", "提高客户留存", "重新定价",
    "扩大市场份额", "保持独立性", "削减成本", "建立护城河", "缩短交付周期", "压缩库存",
]
ZH_TAILS = [
    "", "", "，所以结论很简单", "，年化回报大约是百分之十", "，因为货币权力在它手里",
    "，这一点很多人都忽略了", "，数据显示下降了百分之八", "，这才是真正的底牌",
    "，背后的原因是银行的控股结构", "，结果比预期好很多",
]
ZH_ENDS = ["。", "。", "。", "！", "？", ""]
ZH_OPENERS = ["", "", "", "嗯，", "那个，", "就是说，", "所以说，", "其实", "然后"]
ZH_PROMO = [
    "本视频由老虎证券赞助，开户就能领现金奖励。",
    "喜欢的话记得点赞订阅。",
    "新用户开户还可以领取福利，详情看置顶评论。",
    "给大家插一个小故事，顺便关注我的频道。",
]
ZH_SHORT = ["嗯。", "对对。", "好的。", "是的。", "没错。"]
ZH_STAGE = ["谢谢大家，今天就到这里。", "时间关系，我们进入提问环节。", "扯远了，回到正题。"]
ZH_CONCLUSION = ["所以结论很简单：定投指数，长期持有。", "总之，独立性才是它的底牌。"]

ROLES = [
    "hook", "claim", "evidence", "example", "reason", "context", "takeaway", "conclusion",
    "question", "answer", "setup", "problem", "resolution", "lesson", "tension", "explanation",
]


def english_sentence(rng):
    """One sentence of English interview speech, mostly ordinary, sometimes promotional or filler."""
    roll = rng.random()
    if roll < 0.03:
        return rng.choice(EN_PROMO)
    if roll < 0.06:
        return rng.choice(EN_SHORT)
    if roll < 0.08:
        return rng.choice(EN_CONCLUSION)
    number = rng.choice(["", f" {rng.randint(2, 90)}%", f" {rng.randint(2, 400)} million dollars"])
    opener, subject = rng.choice(EN_OPENERS), rng.choice(EN_SUBJECTS)
    if opener and subject not in ("Nvidia", "Google"):
        subject = subject[0].lower() + subject[1:]
    return (opener + subject + " " + rng.choice(EN_VERBS) + number + " " + rng.choice(EN_OBJECTS)
            + rng.choice(EN_TAILS) + ".")


def chinese_sentence(rng):
    """One sentence of Chinese interview speech, mostly ordinary, sometimes promotional or filler."""
    roll = rng.random()
    if roll < 0.03:
        return rng.choice(ZH_PROMO)
    if roll < 0.05:
        return rng.choice(ZH_SHORT)
    if roll < 0.06:
        return rng.choice(ZH_STAGE)
    if roll < 0.08:
        return rng.choice(ZH_CONCLUSION)
    return (rng.choice(ZH_OPENERS) + rng.choice(ZH_SUBJECTS) + rng.choice(ZH_VERBS)
            + rng.choice(ZH_OBJECTS) + rng.choice(ZH_TAILS) + rng.choice(ZH_ENDS))


def sentence(rng, index):
    """A sentence of a bilingual compilation: runs of 200 sentences alternate language."""
    return chinese_sentence(rng) if (index // 200) % 2 else english_sentence(rng)


def paragraph(rng, sentences, chinese=False):
    """Several sentences of one language joined as one text."""
    make = chinese_sentence if chinese else english_sentence
    sep = "" if chinese else " "
    return sep.join(make(rng) for _ in range(sentences))
