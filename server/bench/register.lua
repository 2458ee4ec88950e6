-- wrk: a stream of different registrations (names, areas, scores vary).
local areas = {"Japan", "USA", "UK", "France", "Secret", "Brazil", "India", "Kenya"}
local n = 0
request = function()
  n = n + 1
  local path = string.format("/game/zorvex/GameSet.asp?aria=%s&name=w%d-%d&mode=0&level=1&score=%d",
                             areas[n % #areas + 1], math.random(1, 1000000), n, 10 * math.random(1, 300))
  return wrk.format("GET", path)
end
