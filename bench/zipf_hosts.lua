-- The visitor mix of bench/visitor_mix.lua (no orders) over many sites of one server:
-- each request names its site in the Host header, siteNNNN.test, drawn from a Zipf
-- spread (s = 1) over sites 1 .. N - cold: site k is asked for in proportion to 1/k,
-- so a few are busy and most are rarely visited. The last `cold` sites are never
-- asked for, kept for the first-request probe that follows the run.
-- Arguments: N [cold] [digits of the number, default 4]. Run from the repository's root.
dofile("bench/visitor_mix.lua")
local mixInit = init
local mixRequest = request

local cumulative = {}
local count = 0
local digits = 4

init = function(args)
  mixInit({ "0", "live" })
  local sites = tonumber(args[1] or "") or error("zipf_hosts.lua: the number of sites is missing")
  count = sites - (tonumber(args[2] or "0") or 0)
  digits = tonumber(args[3] or "4") or 4
  local total = 0
  for k = 1, count do
    total = total + 1 / k
    cumulative[k] = total
  end
  for k = 1, count do cumulative[k] = cumulative[k] / total end
end

-- The first site whose cumulative share reaches r.
local function draw()
  local r = math.random()
  local low, high = 1, count
  while low < high do
    local middle = math.floor((low + high) / 2)
    if cumulative[middle] < r then low = middle + 1 else high = middle end
  end
  return low
end

request = function()
  -- The mix's requests carry wrk.headers, Host included.
  wrk.headers["Host"] = string.format("site%0" .. digits .. "d.test", draw())
  return mixRequest()
end
