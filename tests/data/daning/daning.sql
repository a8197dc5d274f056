-- DANING export fixture (loaded on top of the empty POS schema). Business day 2024/01/31, closed.
--
--   2401310003  09:30  cash 12.5 + pay type 4 7.5; discount 2
--   2401310012  10:05  cash 100 + pay types 1 50, 2 30, 3 20; discount 10
--   24013101234 11:00  eleven characters: the part from the eighth is 1234 (not cut)
--   2401310015  12:00  every amount NULL
--   2401310016  13:00  voided: left out
--   2401310017  14:00  a refund: cash -50
--   2401300020  a check of the day before
--   2401310019  open (no business day yet)

INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, DelMark, CheckAmt, Discount, CashAmt,
                    PayAmt1, PayAmt2, PayAmt3, PayAmt4) VALUES
    ('2024-01-31', '2024-01-31', '2401310012', '10:05', '', 200, 10, 100, 50, 30, 20, 0),
    ('2024-01-31', '2024-01-31', '2401310003', '09:30', '', 20, 2, 12.5, 0, 0, 0, 7.5),
    ('2024-01-31', '2024-01-31', '24013101234', '11:00', '', 60, 0, 60, 0, 0, 0, 0),
    ('2024-01-31', '2024-01-31', '2401310015', '12:00', '', NULL, NULL, NULL, NULL, NULL, NULL, NULL),
    ('2024-01-31', '2024-01-31', '2401310016', '13:00', 'X', 80, 0, 80, 0, 0, 0, 0),
    ('2024-01-31', '2024-01-31', '2401310017', '14:00:30', '', -50, 0, -50, 0, 0, 0, 0),
    ('2024-01-30', '2024-01-30', '2401300020', '20:00', '', 90, 0, 90, 0, 0, 0, 0),
    (NULL, '2024-02-01', '2402010001', '', '', 40, 0, 40, 0, 0, 0, 0);
