"""A burst of phones: CLIENTS connections opened at once, each asks one
child dashboard and then stays open and idle until every answer is in.
Prints the answers' latency (from the start of each connect to the last
byte of its reply) as p50, p99 and max in milliseconds, and how many
failed (no answer, or not 200). The clients are spread over PROCESSES
processes, started together, so that one Python loop's own pace is not
what is measured.

    python3 burst.py PORT TOKEN [CLIENTS [PROCESSES]]
"""
import asyncio
import multiprocessing
import sys
import time


async def one(port, request, times, idle):
    started = time.perf_counter()
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
    except OSError:
        return False
    try:
        writer.write(request)
        head = await reader.readuntil(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":", 1)[1])
        await reader.readexactly(length)
        times.append(time.perf_counter() - started)
        ok = head.startswith(b"HTTP/1.1 200")
        await idle.wait()
        return ok
    except (OSError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
        return False
    finally:
        writer.close()


async def share(port, request, clients, start_at):
    while time.time() < start_at:
        await asyncio.sleep(0.001)
    times, idle = [], asyncio.Event()
    began = time.perf_counter()
    tasks = [asyncio.create_task(one(port, request, times, idle)) for _ in range(clients)]
    while len(times) < clients and not all(t.done() for t in tasks) and time.perf_counter() - began < 30:
        await asyncio.sleep(0.01)
    idle.set()
    results = await asyncio.gather(*tasks)
    return times, results.count(False)


def run_share(args):
    return asyncio.run(share(*args))


def main():
    port, token = int(sys.argv[1]), sys.argv[2]
    clients = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    processes = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    request = ("GET /api/child/dashboard HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer %s\r\n\r\n"
               % token).encode()
    start_at = time.time() + 0.5
    shares = [clients // processes + (i < clients % processes) for i in range(processes)]
    with multiprocessing.Pool(processes) as pool:
        parts = pool.map(run_share, [(port, request, n, start_at) for n in shares])
    times = sorted(t for part, _ in parts for t in part)
    failed = sum(f for _, f in parts)
    pick = lambda q: times[min(len(times) - 1, int(q * len(times)))] * 1000 if times else float("nan")
    print("burst %d clients: p50 %.0f ms, p99 %.0f ms, max %.0f ms, failed %d"
          % (clients, pick(0.50), pick(0.99), pick(1.0), failed))


main()
