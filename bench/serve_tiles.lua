-- wrk's script for bench/serve_tiles.py: each connection asks for the tiles of the list
-- file (one path a line, given after --) in turn, from its own place in the list, and
-- the run ends with one JSON line of the figures serve_tiles.py reads.
local paths = {}
local next_path = 1
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("id", threads)
end

function init(args)
  for line in io.lines(args[1]) do
    if #line > 0 then paths[#paths + 1] = line end
  end
  -- The threads start at places spread over the list.
  next_path = (id - 1) * 97 % #paths + 1
end

function request()
  local path = paths[next_path]
  next_path = next_path % #paths + 1
  return wrk.format("GET", path)
end

function done(summary, latency, requests)
  local errors = summary.errors
  io.write(string.format(
    '{"requests": %d, "seconds": %.6f, "median_us": %.1f, "p99_us": %.1f, "non_2xx": %d, ' ..
    '"connect_errors": %d, "read_errors": %d, "write_errors": %d, "timeouts": %d, "bytes": %d}\n',
    summary.requests, summary.duration / 1e6, latency:percentile(50), latency:percentile(99), errors.status,
    errors.connect, errors.read, errors.write, errors.timeout, summary.bytes))
end
