#!/usr/bin/env python3
"""Expected texts of the host's time and number formatting, computed with
Python's own decimal, fractions and datetime/zoneinfo modules.

Prints one case a line, fields separated by tabs: the function, its
arguments, the expected text. The C++ test runs this and compares. Rules:
rounding to d decimals first keeps 15 significant digits of the exact
binary value (7 for single precision), then rounds to d decimals, a half
rounding up (away from zero) both times; sizes round their exact value, a half to the even
tenth."""

import math
import random
import struct
import sys
from datetime import datetime, time, timedelta, timezone
from decimal import ROUND_HALF_UP, Context, Decimal
from fractions import Fraction
from zoneinfo import ZoneInfo

out = []


def emit(*fields):
    out.append("\t".join(str(f) for f in fields))


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def no_minus_zero(text):
    if text.startswith("-") and text.strip("-0.") == "":
        return text[1:]
    return text


def rnd(x, decimals, digits=15):
    kept = Context(prec=digits, rounding=ROUND_HALF_UP).plus(Decimal(x))  # Decimal(x) is exact
    return kept.quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP)


def strip_zeros(text):
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


# ---- counts ----

def short_form(v):
    t = rnd(v, 2)
    a = float(t)
    if a < 10 or a % 10 == 0:
        return a, "%.15g" % a
    return a, format(t, "f")


def sys_convert(num):
    if num <= -1e5:
        return "-" + sys_convert(-num)
    units = [(1e9, 1e9, "B"), (1e6, 1e6, "M"), (1e5, 1e3, "K")]
    for i, (start, divisor, letter) in enumerate(units):
        if num >= start:
            a, text = short_form(num / divisor)
            if a >= 1000 and i > 0:
                a, text = short_form(num / units[i - 1][1])
                letter = units[i - 1][2]
            return text + letter
    return no_minus_zero(format(rnd(num, 0), "f"))


def double_convert(f):
    return no_minus_zero(strip_zeros(format(rnd(f, 2, 7), "f")))


rng = random.Random(20260118)
counts = [0, 5, 2.5, 3.5, -2.5, -0.4, 99999, 99999.4, 99999.5, 100000, 100005, 123455, 123456,
          100500, 999999, 999994, 1000000, 2500000, 12345678, 15000000, 20000000, 999999999,
          1e9, 1234567890123.0, -2000000, -123456, 1005000, 10050000, 1e15]
counts += [rng.randint(0, 10**12) for _ in range(150)]
counts += [rng.uniform(0, 1e7) for _ in range(100)]
counts += [rng.randint(100000, 1000000) // 5 * 5 for _ in range(100)]  # many ties at the third decimal
for n in counts:
    emit("SysConvert", repr(float(n)), sys_convert(float(n)))

decimals = [1.25, 1.5, 2, 1.234, 1.201, 1.0001, 1.005, 2.675, 0.125, -1.5, -0.001, 0, 99.995, 1234.5678]
decimals += [rng.uniform(-100, 100) for _ in range(150)]
decimals += [rng.randint(-10000, 10000) / 1000 for _ in range(150)]
for d in decimals:
    f = f32(d)
    emit("DoubleConvert", "%.9g" % f, double_convert(f))

# ---- sizes ----

UNITS = {"K": 1024, "M": 1048576, "G": 1073741824}


def size_in(s, letter):
    if letter == "B":
        return "%dB" % s
    if letter not in UNITS:
        return size_auto(s)
    tenths = round(Fraction(s * 10, UNITS[letter]))  # a half goes to the even tenth
    sign = "-" if tenths < 0 else ""
    tenths = abs(tenths)
    text = "%s%d" % (sign, tenths // 10)
    if tenths % 10:
        text += ".%d" % (tenths % 10)
    return text + letter


def size_auto(s):
    if s < 1024:
        return size_in(s, "B")
    if s < 1048576:
        return size_in(s, "K")
    if s < 1073741824:
        return size_in(s, "M")
    return size_in(s, "G")


def byte_to_mb(s):
    mb = f32(f32(float(s)) / 1048576)
    return strip_zeros(format(rnd(mb, 1, 7), "f")) + " M"


sizes = [0, 1, 1023, 1024, 1280, 1536, 1792, 2304, 1048575, 1048576, 1310720, 1153434, 1073741823,
         1073741824, 1610612736, 5 * 2**40, -5]
sizes += [rng.randint(0, 2**40) for _ in range(150)]
sizes += [rng.randint(1, 4096) * 512 for _ in range(80)]  # halves of tenths of a K
for s in sizes:
    emit("FormatSize", s, size_auto(s))
    for letter in ("B", "K", "M", "G", "X", "k"):
        emit("FormatSizeIn", s, letter, size_in(s, letter))
    if s >= 0:
        emit("ByteToMB", s, byte_to_mb(s))

for n, width in [(5, 3), (0, 3), (1234, 2), (7, 0), (0, 0), (-5, 3), (12, -1), (2147483647, 12), (-2147483648, 3)]:
    digits = str(abs(n))
    emit("FixLenNum", n, width, ("-" if n < 0 else "") + "0" * max(0, width - len(digits)) + digits)

# ---- durations ----


def time_string(s):
    s = max(0, s)
    return "%02d:%02d" % (s // 60, s % 60)


def time_hour_string(s):
    s = max(0, s)
    h = s // 3600
    return "%02d:%02d:%02d" % (h, s // 60 - h * 60, s % 60)


secs = [0, 59, 60, 75, 599, 600, 3599, 3600, 3725, 35999, 36000, 360000, -75, -1, 2**31 - 1]
secs += [rng.randint(0, 10**6) for _ in range(100)]
for s in secs:
    emit("GetTimeString", s, time_string(s))
    emit("GetTimeHourString", s, time_hour_string(s))

for x in [9.99, -0.5, 0, 0.5, 5, 10, 10.01, 123.9, 1e6, -1e-9]:
    n = math.floor(x)
    emit("GetStandardTimeString", repr(float(x)), "" if x < 0 else ("0%d" % n if n < 10 else "%d" % n))

# ---- dates in real zones ----

zones = ["UTC", "Asia/Shanghai", "America/New_York", "Europe/London", "Asia/Kolkata", "Australia/Lord_Howe"]
moments = [0, 1, 86399, 2**31 - 1, 2**31, 2**32 - 1, 1767225600, 1774746000, 1792886400]
moments += [rng.randint(0, 2**32 - 1) for _ in range(60)]
for zone in zones:
    tz = ZoneInfo(zone)
    for s in moments:
        dt = datetime.fromtimestamp(s, tz)
        emit("UTCToDateString", zone, s, "%04d-%02d-%02d" % (dt.year, dt.month, dt.day))
        emit("UTCToHourString", zone, s, "%04d-%02d-%02d(%02d:%02d)" % (dt.year, dt.month, dt.day, dt.hour, dt.minute))
        emit("UTCToFullString", zone, s, "%04d-%02d-%02d %02d:%02d:%02d" %
             (dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second))
        emit("UTCToMonthString", zone, s, "%d月%d日%02d点%02d分" % (dt.month, dt.day, dt.hour, dt.minute))

# ---- clock-dependent functions at a pinned now and a fixed offset ----

offsets = [0, 480, -300, 330, 345, -570, 840]
nows = [1768700000123, 1768694399999, 1768694400000, 2**31 * 1000 + 5000, 4102444800000, 86400000 * 3 + 1]
nows += [rng.randint(0, 4 * 10**12) for _ in range(12)]
for off in offsets:
    tz = timezone(timedelta(minutes=off))
    emit("GetTimeDifference", off, "(UTC%s%.2f)" % ("+" if off >= 0 else "", off / 60))
    for now_ms in nows:
        wall_ms = now_ms + off * 60000
        now = datetime(1970, 1, 1) + timedelta(milliseconds=wall_ms)
        emit("NowTimeToInt", now_ms, off, now.year * 10000 + now.month * 100 + now.day)
        emit("NowHour", now_ms, off, now.hour)
        emit("DateLocalTimeToLong", now_ms, off, now_ms // 1000)
        emit("UTCNow", now_ms, off, now_ms // 1000)
        for begin, days in [(now_ms // 1000, 1), (now_ms // 1000 - 86400 * 3, 2), (now_ms // 1000, 7),
                            (0, 1), (now_ms // 1000 - 100, 0)]:
            b = datetime.fromtimestamp(begin, tz).date()
            end = datetime.combine(b, time()) + timedelta(days=days)
            end_ms = int((end - datetime(1970, 1, 1)).total_seconds()) * 1000
            left = Fraction(end_ms - wall_ms, 86400000)
            emit("GetLeftDays", now_ms, off, begin, days, 0 if left < 0 else math.ceil(left))
        for h, m, s in [(0, 0, 0), (5, 0, 0), (now.hour, now.minute, now.second), (23, 59, 59),
                        (now.hour, (now.minute + 15) % 60, 0), ((now.hour + 1) % 24, 30, 15)]:
            target = datetime.combine(now.date(), time(h, m, s))
            last = target if target < now else target - timedelta(hours=24)
            last_ms = int((last - datetime(1970, 1, 1)).total_seconds()) * 1000 - off * 60000
            emit("GetLastTime", now_ms, off, h, m, s, last_ms // 1000)
            nxt = target if now.hour < h else target + timedelta(days=1)
            span_ms = int((nxt - now) / timedelta(milliseconds=1))
            emit("GetLeftTimes", now_ms, off, h, m, s, "%02d : %02d : %02d" %
                 (span_ms // 3600000 % 24, span_ms // 60000 % 60, span_ms // 1000 % 60))

for y, mo, d, hh, mm, ss, off in [(1970, 1, 1, 0, 0, 0, 0), (2038, 1, 19, 3, 14, 7, 0), (2038, 1, 19, 3, 14, 8, 0),
                                  (2100, 6, 1, 12, 0, 0, 480), (2106, 2, 7, 6, 28, 15, 0), (2026, 1, 18, 8, 0, 0, 480)]:
    dt = datetime(y, mo, d, hh, mm, ss, tzinfo=timezone(timedelta(minutes=off)))
    emit("DateTimeToUTC", y, mo, d, hh, mm, ss, off, int(dt.timestamp()) % 2**32)

sys.stdout.write("\n".join(out) + "\n")
