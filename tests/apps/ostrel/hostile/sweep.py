#!/usr/bin/env python3
"""Calls every member scripts can reach with hostile arguments.

Reads the script reference `ostrel api` prints, writes a Lua script that makes
an instance of each class it can (constructor, component, singleton) and calls
each method, static and settable field with out-of-range integers, NaN and
infinities, huge and odd strings, throwing callbacks and empty tables, each
inside pcall, then runs it with `ostrel exec`. The run must end normally, and
under the sanitizers with no report: refusals are fine, crashes are not.

usage: sweep.py OSTREL WORK_DIR
"""
import os
import re
import subprocess
import sys

ostrel, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
api = subprocess.run([ostrel, "api"], check=True, capture_output=True, text=True).stdout.splitlines()
classes = []  # (fullname, base, members)
cur = None
for line in api:
    m = re.match(r'^### (\S+)(?: : (\S+))?', line)
    if m:
        cur = [m.group(1), m.group(2), []]
        classes.append(cur)
        continue
    if cur and line.startswith('- `'):
        cur[2].append(line[3:line.index('`', 3)])
def split_args(args):
    parts, depth, cur = [], 0, ''
    for ch in args:
        if ch in '(<{[': depth += 1
        if ch in ')>}]': depth -= 1
        if ch == ',' and depth == 0:
            parts.append(cur.strip()); cur = ''
        else:
            cur += ch
    if cur.strip(): parts.append(cur.strip())
    return [p.split(':', 1)[1] if ':' in p else p for p in parts]
def lua_values(t):
    t = t.strip()
    if t.endswith('?'): t = t[:-1]
    if t == 'integer': return ['0', '-1', '2147483647', '-2147483648', '9007199254740993', '1e100']
    if t == 'number': return ['0', '-1', '1e308', '0/0', '-math.huge', '1e-320']
    if t == 'string': return ['""', '"../../../etc/passwd"', 'string.rep("x", 70000)', '"\\0\\255"']
    if t == 'boolean': return ['true', 'false']
    if t.startswith('fun'): return ['function(...) error("boom") end', 'function(...) end']
    if t.endswith('[]'): return ['{}', '{1,2,3}', '{nil, "a"}']
    if t.startswith('table'): return ['{}', '{[1]="a", x=2}']
    return ['nil', 'OBJ("%s")' % t]
out = []
out.append('''
local made = {}
local host = engine.GameObject("hostile")
local function OBJ(name)
  local v = made[name]
  if v ~= nil then return v end
  return nil
end
local calls, errs = 0, 0
local function try(f, ...)
  calls = calls + 1
  local ok = pcall(f, ...)
  if not ok then errs = errs + 1 end
  if calls % 200 == 0 then coroutine.yield() end
end
local function resolve(path)
  local t = _G
  for part in string.gmatch(path, "[^%.]+") do
    if type(t) ~= "table" and type(t) ~= "userdata" then return nil end
    local ok, v = pcall(function() return t[part] end)
    if not ok then return nil end
    t = v
    if t == nil then return nil end
  end
  return t
end
''')
skip_names = {'Quit', 'Restart', 'RestartApp', 'Exit', 'ConnectServer', 'PostAsync', 'Save', 'DeleteAll', 'OpenURL', 'OpenStore', 'Sleep', 'Wait'}
for full, base, members in classes:
    short = full.split('.')[-1]
    out.append('do -- %s' % full)
    out.append('  local cls = resolve("%s")' % full)
    out.append('  local inst = nil')
    # instance: constructor with no args, or component added to host
    out.append('  if cls then')
    out.append('    pcall(function() inst = cls() end)')
    out.append('    if inst == nil then pcall(function() inst = host:AddComponent("%s") end) end' % short)
    out.append('    if inst == nil then pcall(function() inst = cls.instance end) end')
    out.append('    if inst == nil then pcall(function() inst = cls.Instance end) end')
    out.append('    if inst == nil then pcall(function() inst = cls.GetInstance() end) end')
    out.append('    if inst ~= nil then made["%s"] = inst end' % full)
    out.append('  end')
    for mem in members:
        m = re.match(r'^:(\w+)\((.*)\)', mem)
        s = re.match(r'^[\w\.]+\.(\w+)\((.*)\)(?::| \(static\)|$)', mem)
        f = re.match(r'^\.(\w+): (.*)$', mem)
        if m:
            name, args = m.group(1), m.group(2)
            if name in skip_names: continue
            types = split_args(args)
            out.append('  if inst ~= nil and cls then local f = function(...) return inst:%s(...) end' % name)
            if not types:
                out.append('    try(f)')
            else:
                for i in range(len(types)):
                    for v in lua_values(types[i]):
                        argl = []
                        for j, t in enumerate(types):
                            argl.append(v if j == i else lua_values(t)[0])
                        out.append('    try(f, %s)' % ', '.join(argl))
                out.append('    try(f)')
            out.append('  end')
        elif s and '(static)' not in mem and False:
            pass
        elif s:
            name, args = s.group(1), s.group(2)
            if name in skip_names: continue
            types = split_args(args)
            out.append('  if cls then local f = function(...) return cls.%s(...) end' % name)
            if not types: out.append('    try(f)')
            for i in range(len(types)):
                for v in lua_values(types[i]):
                    argl = [v if j == i else lua_values(t)[0] for j, t in enumerate(types)]
                    out.append('    try(f, %s)' % ', '.join(argl))
            out.append('  end')
        elif f and '(read-write)' in mem:
            name, t = f.group(1), f.group(2).split(' (')[0]
            out.append('  if inst ~= nil then')
            for v in lua_values(t):
                out.append('    try(function() inst.%s = %s end)' % (name, v))
            out.append('    try(function() return inst.%s end)' % name)
            out.append('  end')
    out.append('end')
out.append('''
for i = 1, 5 do coroutine.yield() end
pcall(function() engine.Object.Destroy(host) end)
for i = 1, 5 do coroutine.yield() end
collectgarbage()
collectgarbage()
local n = 0 for _ in pairs(made) do n = n + 1 end
print(string.format("hostile sweep: %d calls, %d refused, %d classes with an instance", calls, errs, n))
''')
script = os.path.join(work, "sweep.lua")
with open(script, "w") as f:
    f.write("\n".join(out))
run = subprocess.run([ostrel, "exec", script, "--data-dir", os.path.join(work, "data"), "--seconds", "240"],
                     capture_output=True, text=True, errors="replace")
err = run.stderr
reports = [l for l in err.splitlines() if "runtime error:" in l or "AddressSanitizer" in l or "LeakSanitizer" in l]
summary = [l for l in run.stdout.splitlines() if l.startswith("hostile sweep:")]
print("\n".join(summary) or run.stdout[-2000:])
if reports:
    print("sanitizer reports:\n" + "\n".join(reports[:20]))
if run.returncode != 0 or reports or not summary:
    print("exit status %d\n%s" % (run.returncode, err[-4000:]))
    sys.exit(1)
