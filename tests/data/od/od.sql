-- OD export fixture (loaded on top of the empty POS schema). Business day 2024/01/31, closed.
--
--   2401310012   10:05     cash 100 + pay type 1 50 (defined, no mall code: "03")
--   2401310013   10:30:15  pay type 2 50 (defined, no mall code: empty), 3 20 ("05"), 4 30 (not defined: "X")
--   2401310014   11:00     voided, nothing paid (still reported: the mall counts voids itself)
--   2401310015   (no BillTime: left out)
--   240131000123 12:00     the part from the eighth character is 00123: serial 123
--   2401310017   13:00     a refund: cash -30, amounts with decimals elsewhere
--   2401310018   13:30     cash 12.5, discount 2.5
--   2401300020   a check of the day before

INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode) VALUES
    ('PAYTYPE', '1', '信用卡', ''),
    ('PAYTYPE', '2', '禮券',   NULL),
    ('PAYTYPE', '3', '悠遊卡', '05');

INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, DelMark, CheckAmt, Discount, CashAmt,
                    PayAmt1, PayAmt2, PayAmt3, PayAmt4) VALUES
    ('2024-01-31', '2024-01-31', '2401310012', '10:05', '', 150, 0, 100, 50, 0, 0, 0),
    ('2024-01-31', '2024-01-31', '2401310013', '10:30:15', '', 100, 5, 0, 0, 50, 20, 30),
    ('2024-01-31', '2024-01-31', '2401310014', '11:00', 'X', 0, 0, 0, 0, 0, 0, 0),
    ('2024-01-31', '2024-01-31', '2401310015', '', '', 70, 0, 70, 0, 0, 0, 0),
    ('2024-01-31', '2024-01-31', '240131000123', '12:00', '', 60, 0, 60, 0, 0, 0, 0),
    ('2024-01-31', '2024-01-31', '2401310017', '13:00', '', -30, 0, -30, 0, 0, 0, 0),
    ('2024-01-31', '2024-01-31', '2401310018', '13:30', '', 10, 2.5, 12.5, 0, 0, 0, 0),
    ('2024-01-30', '2024-01-30', '2401300020', '20:00', '', 90, 0, 90, 0, 0, 0, 0);
