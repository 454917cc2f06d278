-- A visitor mix of the demo site: 60 % article pages (the 30 articles alike),
-- 15 % the news list, 15 % the home page, 10 % the product list; with a
-- posts share (the script's first argument, e.g. 0.02), that share of the
-- requests are orders posted through the order form, which stores them.
-- The second argument "saved" asks for nginx's copies of the same pages
-- (saved as a<n>.html, news.html, home.html, products.html); there a post is
-- a home page request, nginx having no form to post to.
local posts = 0
local saved = false
local articles = 30

init = function(args)
  posts = tonumber(args[1] or "0") or 0
  saved = args[2] == "saved"
  math.randomseed(os.time() + (tonumber(tostring({}):match("0x(%x+)"), 16) or 0))
end

local function get(path) return wrk.format("GET", path) end

request = function()
  local r = math.random()
  if r < posts then
    if saved then return get("/home.html") end
    return wrk.format("POST", "/17/?sType=ov_frm_ord_post",
                      { ["Content-Type"] = "application/x-www-form-urlencoded" },
                      "oBoardId=17&r_701=%B7%C3%BF%CD&r_702=13800000000&r_703=1&r_704=load")
  end
  r = math.random()
  if r < 0.60 then
    local n = math.random(articles)
    if saved then return get("/a" .. n .. ".html") end
    return get("/13/NewsDetail.asp?NewsId=" .. (3000 + n))
  elseif r < 0.75 then
    return get(saved and "/news.html" or "/13/")
  elseif r < 0.90 then
    return get(saved and "/home.html" or "/")
  end
  return get(saved and "/products.html" or "/14/")
end
