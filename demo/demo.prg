* A short tour of the qorfox shell: a table with every field type, records,
* memos, expressions, locks and the structure.
VERSION
SET DATE DD.MM.CCYY
CREATE staff FIELDS name C 20, dept C 8, pay N 9 2, hired D, fulltime L, notes M, grade I
DISPLAY STRUCTURE
APPEND BLANK
REPLACE name WITH 'Ada Lovelace', dept WITH 'MATHS', pay WITH 4100.5, hired WITH 10.12.1835, fulltime WITH .T., grade WITH 7
REPLACE notes WITH 'Wrote the first program; kept notes on the engine.'
APPEND BLANK
REPLACE name WITH 'Charles Babbage', dept WITH 'ENGINES', pay WITH 3999.99, hired WITH 26.12.1828, fulltime WITH .F., grade WITH 9
APPEND BLANK
REPLACE name WITH 'Mary Somerville', dept WITH 'MATHS', pay WITH 3800, hired WITH 26.12.1830, grade WITH 6
LIST
GO 2
DELETE
LIST name, pay
SET DELETED ON
LIST name, pay
SET DELETED OFF
GO 1
MEMO notes
? UPPER(name), pay * 12, DTOS(hired), LEN(notes)
EVAL SOUNDEX(name), TRANSFORM(pay, '99,999.99'), fulltime .AND. pay > 4000
COMPILE UPPER(name) + DTOS(hired)
LOCK
STATUS
UNLOCK
GO 2
RECALL
LIST name, dept
* Scopes and conditions: which records a command works on.
COUNT FOR dept = 'MATHS'
SUM pay, pay * 12 FOR fulltime
GO TOP
LIST name, pay NEXT 2
REPLACE pay WITH pay + 100 FOR pay > 3900
GO TOP
LIST name, pay WHILE pay > 4000
* Orders: tags of the table's structural index, built from key expressions.
INDEX ON UPPER(name) TAG name
INDEX ON pay TAG pay FOR fulltime DESCENDING
DISPLAY INDEXES
? ORDER(), INDEXKEY()
* Moving in key order: the controlling order decides what LIST, SKIP and SEEK see.
SET ORDER TO name
LIST name, pay
SEEK 'CHARLES'
? FOUND(), RECNO()
REPLACE name WITH 'Zeno of Elea'
GO TOP
LIST name
STATUS
* Filters and queries: which records are visible, and how the orders answer.
SET ORDER TO 0
SET FILTER TO pay > 3900
LIST name, pay
SET FILTER TO
TEST QUERY UPPER(name) = 'MARY' .AND. pay > 100
SET QUERY TO UPPER(name) = 'MARY'
STATUS
LIST name
SET QUERY TO
LOCATE FOR dept = 'MATHS'
CONTINUE
* Relations: a child table follows its parent.
SELECT 2
CREATE depts FIELDS code C 8, floor N 2
INSERT INTO depts VALUES ('MATHS', 3)
INSERT INTO depts VALUES ('ENGINES', 1)
INDEX ON code TAG code
SELECT 1
SET RELATION TO dept INTO depts
LIST name, dept, depts->floor
SET RELATION TO
* Copying out and back in, and packing away deleted records.
COPY TO staff.csv CSV FIELDS name, dept, pay
COPY STRUCTURE TO newstaff
SELECT 3
USE newstaff
APPEND FROM staff.csv CSV
LIST name, dept, pay
GO 1
DELETE
PACK
COUNT
CLOSE
SELECT 1
* The table, its memo file and every order checked against each other.
CHECK
INFO
CLOSE
