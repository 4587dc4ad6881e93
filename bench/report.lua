-- wrk script: one request shape per run, and one machine-readable result line at the end.
--   wrk ... -s bench/report.lua URL -- [METHOD [BODY]]
-- A body is sent as a form ("application/x-www-form-urlencoded").

function init(args)
   wrk.method = args[1] or "GET"
   if args[2] then
      wrk.body = args[2]
      wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
   end
end

-- Latencies in microseconds; "bad" counts socket errors, timeouts and non-2xx/3xx answers.
function done(summary, latency, requests)
   local e = summary.errors
   io.write(string.format(
      "OXU_RESULT requests=%d seconds=%.3f rps=%.1f p50=%d p99=%d p999=%d bad=%d\n",
      summary.requests, summary.duration / 1e6, summary.requests / (summary.duration / 1e6),
      latency:percentile(50), latency:percentile(99), latency:percentile(99.9),
      e.connect + e.read + e.write + e.timeout + e.status))
end
