"""The comparison peer: the family service's child dashboard, task
submission and health check written the way a small self-hosted service
usually is (FastAPI on uvicorn with uvloop and httptools, Python's sqlite3),
over the same schema and the same SQL as zelmora-family-service.

It reads a database the real service made, with the service's secret file
beside it ("<database>.secret"), so the same device tokens work on both.

    PEER_DATABASE=/path/family.db python3 -m uvicorn peer_service:app \
        --workers 2 --loop uvloop --http httptools --no-access-log
"""
import datetime
import hashlib
import hmac
import os
import sqlite3
import threading
import time

from fastapi import FastAPI, Request
from fastapi.responses import JSONResponse

DATABASE = os.environ["PEER_DATABASE"]
with open(DATABASE + ".secret", "rb") as secret_file:
    SECRET = secret_file.read()

NO_TOKEN = "Нужно войти заново"
NEED_CHILD = "Это может сделать только ребёнок"
NO_TASK = "Дело не найдено"
TASK_LAPSED = "Срок этого дела прошёл"
TASK_NOT_AVAILABLE = "Это дело уже отправлено или выполнено"

CURRENT_TASKS = (
    "SELECT t.id, r.title, r.points, t.status, r.cadence, p.name, c.id, c.name"
    " FROM tasks t JOIN rules r ON r.id = t.rule_id JOIN parents p ON p.id = r.creator_id"
    " JOIN children c ON c.id = t.child_id"
    " WHERE t.family_id = ? AND (? = 0 OR t.child_id = ?) AND t.period = CASE r.cadence"
    " WHEN 'daily' THEN CAST(? AS TEXT) WHEN 'weekly' THEN CAST(? AS TEXT) ELSE CAST(? AS TEXT) END"
    " ORDER BY c.id, CASE r.cadence WHEN 'daily' THEN 0 WHEN 'weekly' THEN 1 ELSE 2 END, t.id")
MISSING_TASKS = (
    "SELECT COUNT(*) FROM rules r WHERE r.family_id = ? AND (? = 0 OR r.child_id = ?) AND NOT EXISTS ("
    " SELECT 1 FROM tasks t WHERE t.rule_id = r.id AND t.period = CASE r.cadence"
    " WHEN 'daily' THEN CAST(? AS TEXT) WHEN 'weekly' THEN CAST(? AS TEXT) ELSE CAST(? AS TEXT) END)")
INSERT_TASKS = (
    "INSERT INTO tasks (rule_id, family_id, child_id, period, status, created_at)"
    " SELECT r.id, r.family_id, r.child_id, CASE r.cadence WHEN 'daily' THEN CAST(? AS TEXT)"
    " WHEN 'weekly' THEN CAST(? AS TEXT) ELSE CAST(? AS TEXT) END, 'available', ?"
    " FROM rules r WHERE r.family_id = ? AND (? = 0 OR r.child_id = ?)"
    " ON CONFLICT DO NOTHING")
REWARDS = (
    "SELECT w.id, w.title, w.cost, w.domain, CASE WHEN EXISTS (SELECT 1 FROM redemptions x"
    " WHERE x.reward_id = w.id AND x.child_id = ? AND x.status = 'requested') THEN 1 ELSE 0 END"
    " FROM rewards w WHERE w.family_id = ? ORDER BY w.id")

_local = threading.local()


def db():
    connection = getattr(_local, "connection", None)
    if connection is None:
        connection = sqlite3.connect(DATABASE, isolation_level=None, check_same_thread=False, timeout=2.0)
        for pragma in ("PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"):
            connection.execute(pragma)
        _local.connection = connection
    return connection


def periods(now):
    day = datetime.datetime.fromtimestamp(now, datetime.timezone.utc).date()
    year, week, _ = day.isocalendar()
    return day.strftime("%Y-%m-%d"), "%04d-W%02d" % (year, week), day.strftime("%Y-%m")


def refusal(status, detail):
    return JSONResponse({"detail": detail}, status_code=status)


def token_hash(token):
    legacy = hashlib.sha256(token.encode()).hexdigest()
    return hmac.new(SECRET, legacy.encode(), hashlib.sha256).hexdigest()


def child_caller(connection, request):
    """(family_id, child_id) of the child the bearer token belongs to, else a refusal."""
    header = request.headers.get("authorization", "")
    if not header.startswith("Bearer ") or len(header) <= 7:
        return None, refusal(401, NO_TOKEN)
    hashed = token_hash(header[7:].strip())
    parent = connection.execute("SELECT p.id, p.family_id, s.id, s.last_used_at FROM parent_sessions s"
                                " JOIN parents p ON p.id = s.parent_id WHERE s.token_hash = ?", (hashed,)).fetchone()
    if parent is not None:
        return None, refusal(403, NEED_CHILD)
    child = connection.execute("SELECT c.id, c.family_id FROM devices d JOIN children c ON c.id = d.child_id"
                               " WHERE d.token_hash = ? AND d.revoked_at IS NULL", (hashed,)).fetchone()
    if child is None:
        return None, refusal(401, NO_TOKEN)
    return (child[1], child[0]), None


app = FastAPI()


@app.get("/healthz")
def health():
    db().execute("SELECT 1").fetchall()
    return {"status": "ok"}


@app.get("/api/child/dashboard")
def child_dashboard(request: Request):
    connection = db()
    caller, refused = child_caller(connection, request)
    if refused:
        return refused
    family_id, child_id = caller
    now = int(time.time())
    day, week, month = periods(now)
    missing = connection.execute(MISSING_TASKS, (family_id, child_id, child_id, day, week, month)).fetchone()[0]
    if missing:
        connection.execute("BEGIN IMMEDIATE")
        try:
            connection.execute(INSERT_TASKS, (day, week, month, now, family_id, child_id, child_id))
            connection.execute("COMMIT")
        except BaseException:
            connection.execute("ROLLBACK")
            raise
    out = {}
    child = connection.execute("SELECT name, chores_earned - chores_spent, school_earned - school_spent"
                               " FROM children WHERE id = ?", (child_id,)).fetchone()
    if child:
        out["child"] = {"id": child_id, "name": child[0]}
        out["balance"] = child[1]
        out["school_balance"] = child[2]
    out["tasks"] = [{"id": row[0], "title": row[1], "points": row[2], "status": row[3], "cadence": row[4],
                     "creator_name": row[5]}
                    for row in connection.execute(CURRENT_TASKS, (family_id, child_id, child_id, day, week, month))]
    out["rewards"] = [{"id": row[0], "title": row[1], "cost": row[2], "domain": row[3],
                       "status": "requested" if row[4] else ""}
                      for row in connection.execute(REWARDS, (child_id, family_id))]
    return out


@app.post("/api/tasks/{task_id}/submit")
def submit(task_id: int, request: Request):
    connection = db()
    caller, refused = child_caller(connection, request)
    if refused:
        return refused
    family_id, child_id = caller
    now = int(time.time())
    connection.execute("BEGIN IMMEDIATE")
    try:
        task = connection.execute("SELECT t.child_id, t.family_id, t.period, r.cadence, r.points"
                                  " FROM tasks t JOIN rules r ON r.id = t.rule_id WHERE t.id = ?",
                                  (task_id,)).fetchone()
        if task is None or task[1] != family_id or task[0] != child_id:
            connection.execute("ROLLBACK")
            return refusal(404, NO_TASK)
        day, week, month = periods(now)
        if task[2] != {"daily": day, "weekly": week}.get(task[3], month):
            connection.execute("ROLLBACK")
            return refusal(409, TASK_LAPSED)
        moved = connection.execute("UPDATE tasks SET status = 'submitted', submitted_at = ?"
                                   " WHERE id = ? AND status = 'available'", (now, task_id)).rowcount
        if moved == 0:
            connection.execute("ROLLBACK")
            return refusal(409, TASK_NOT_AVAILABLE)
        connection.execute("COMMIT")
    except BaseException:
        if connection.in_transaction:
            connection.execute("ROLLBACK")
        raise
    return {"id": task_id, "status": "submitted"}
