-- The request mix of bench/load: each connection takes the addresses in turn
-- (home, news list, product list, news detail, search, guestbook post). The
-- post carries no verification code a picture gave, so it takes the form's
-- refusal path (a redirect to the error page); nothing is stored.
local requests = {}
local next = 0

init = function(args)
  local form = { ["Content-Type"] = "application/x-www-form-urlencoded" }
  requests = {
    wrk.format("GET", "/"),
    wrk.format("GET", "/13/"),
    wrk.format("GET", "/14/"),
    wrk.format("GET", "/13/NewsDetail.asp?NewsId=3001"),
    wrk.format("GET", "/13/?global_search=1&NewsTitle=%B9%AB%CB%BE"),
    wrk.format("POST", "/16/?sType=POST", form,
               "withBoard=16&GuestBoardId=601&pGuestId=0&txtName=%B7%C3%BF%CD" ..
               "&txtTitle=%D2%BB%CC%F5%C1%F4%D1%D4&txtBody=load&TextBoxRegisterCode=0000"),
  }
end

request = function()
  next = next % #requests + 1
  return requests[next]
end
